// The settings file and the setup hook's share of it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <set>
#include <random>
#include <sstream>
#include <thread>

#include "desktop/app_config.h"
#include "desktop/app_state.h"
#include "desktop/dirs.h"
#include "desktop/shutdown.h"
#include "durable-files/atomic_write.h"
#include "export-pipeline/encoder_process.h"
#include "export-pipeline/queue_operations.h"
#include "desktop/setup.h"
#include "shell_test_support.h"
#include "test-support/saving_process.h"

using namespace desktop;
using shell_test::TempHome;
namespace fs = std::filesystem;

TEST(AppConfigFile, ReadingRulesAndDefaults) {
  struct Case {
    const char* text;
    bool valid;
  } cases[] = {
      {R"({"api_keys":{},"local_tts_enabled":false,"local_image_gen_enabled":true})", true},
      {R"([{"pexels":"k"},true,false])", true},
      {R"([{"pexels":"k"},true])", false},
      {R"({"api_keys":{},"local_image_gen_enabled":true})", false},
      {"", false},
      {"  \n ", false},
      {R"({"api_keys":{"pexels":1},"local_tts_enabled":false,"local_image_gen_enabled":true})", false},
      {R"({"api_keys":{},"local_tts_enabled":false,"local_tts_enabled":false,"local_image_gen_enabled":true})", false},
      {R"({"api_keys":{},"local_tts_enabled":false,"local_image_gen_enabled":true} x)", false},
      {R"({"api_keys":{},"local_tts_enabled":false,"local_image_gen_enabled":true,"later_setting":[1]})", true},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_app_config(c.text).ok(), c.valid) << c.text;
  auto r = parse_app_config(cases[0].text);
  EXPECT_EQ(r->default_tts_provider, "local");
  EXPECT_TRUE(r->prefer_on_device_ai);
  EXPECT_EQ(AppConfig{}.default_tts_provider, "");
  EXPECT_FALSE(AppConfig{}.prefer_on_device_ai);
}

TEST(AppConfigFile, ProviderMigration) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"  ModelsLab ", "local"}, {"modelslab", "local"}, {" elevenlabs ", " elevenlabs "}, {"MODELSLABS", "MODELSLABS"}};
  for (const auto& c : cases) {
    AppConfig a;
    a.default_tts_provider = c.in;
    migrate_tts_provider(a);
    EXPECT_EQ(a.default_tts_provider, c.out);
  }
}

TEST(AppConfigFile, SaveIsPrivateAtomicAndPretty) {
  TempHome home;
  fs::path p = home.config_dir() / "config.json";
  AppConfig c;
  EXPECT_FALSE(save_app_config(p, c));
  EXPECT_EQ(shell_test::read(p),
            "{\n  \"api_keys\": {},\n  \"local_tts_enabled\": false,\n  \"local_image_gen_enabled\": false,\n"
            "  \"default_tts_provider\": \"\",\n  \"prefer_on_device_ai\": false\n}");
  EXPECT_EQ(shell_test::mode_of(p), 0600u);
  EXPECT_EQ(shell_test::mode_of(home.config_dir()), 0700u);
  // An old world-readable file is replaced by a private one; nothing else is left behind.
  chmod(p.c_str(), 0644);
  c.api_keys["pexels"] = " k ";
  EXPECT_FALSE(save_app_config(p, c));
  EXPECT_EQ(shell_test::mode_of(p), 0600u);
  EXPECT_EQ(load_app_config(p).api_keys.at("pexels"), " k ");
  c.api_keys["fai"] = "f\"q";
  c.default_tts_provider = "local";
  EXPECT_FALSE(save_app_config(p, c));
  EXPECT_EQ(shell_test::read(p),
            "{\n  \"api_keys\": {\n    \"fai\": \"f\\\"q\",\n    \"pexels\": \" k \"\n  },\n"
            "  \"local_tts_enabled\": false,\n  \"local_image_gen_enabled\": false,\n"
            "  \"default_tts_provider\": \"local\",\n  \"prefer_on_device_ai\": false\n}");
  int n = 0;
  for (auto& e : fs::directory_iterator(home.config_dir())) (void)e, ++n;
  EXPECT_EQ(n, 1);
  // A directory that cannot be made.
  shell_test::write(home.root / "file", "x");
  auto err = save_app_config(home.root / "file" / "config.json", c);
  ASSERT_TRUE(err);
  EXPECT_EQ(err->rfind("Failed to create config dir: ", 0), 0u) << *err;
}

TEST(SettingsSlot, SavesLandInTheOrderOfTheChanges) {
  TempHome home;
  fs::path p = home.config_dir() / "config.json";
  SettingsSlot slot(AppConfig{});
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] { slot.change_and_save(p, [i](AppConfig& c) { c.api_keys["k" + std::to_string(i)] = "v"; }); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(load_app_config(p), slot.get());
}

namespace {
RunPaths paths_of(const TempHome& home) { return *resolve_run_paths(home.env); }
AppConfig start(const TempHome& home, std::string* err_out = nullptr) {
  std::ostringstream out, err;
  AppConfig c = load_merge_and_save_settings(paths_of(home), out, err);
  if (err_out) *err_out = err.str();
  return c;
}
}  // namespace

TEST(SetupSettings, FirstStartWritesDefaults) {
  TempHome home;
  AppConfig c = start(home);
  EXPECT_EQ(c, AppConfig{});
  EXPECT_EQ(load_app_config(home.config_dir() / "config.json"), AppConfig{});
  EXPECT_EQ(shell_test::mode_of(home.config_dir() / "config.json"), 0600u);
}

TEST(SetupSettings, OlderFileIsMergedOnce) {
  TempHome home;
  shell_test::write(home.legacy_dir() / "config.json",
                    R"({"api_keys":{"pexels":"old","unsplash":"","elevenlabs":"el"},"local_tts_enabled":true,)"
                    R"("local_image_gen_enabled":false,"default_tts_provider":"inworld"})");
  shell_test::write(home.config_dir() / "config.json",
                    R"({"api_keys":{"pexels":""},"local_tts_enabled":false,"local_image_gen_enabled":true})");
  AppConfig c = start(home);
  EXPECT_EQ(c.api_keys, (std::map<std::string, std::string>{{"pexels", ""}, {"elevenlabs", "el"}}));
  EXPECT_TRUE(c.local_tts_enabled);
  EXPECT_FALSE(c.local_image_gen_enabled);
  EXPECT_EQ(c.default_tts_provider, "local");
  // The user then switches local speech off; the older file must not switch it back on.
  AppConfig changed = c;
  changed.local_tts_enabled = false;
  ASSERT_FALSE(save_app_config(home.config_dir() / "config.json", changed));
  EXPECT_FALSE(start(home).local_tts_enabled);
  EXPECT_TRUE(fs::exists(home.legacy_dir() / "config.json"));  // left as it was
}

TEST(SetupSettings, AnUnreadableFileIsKeptAside) {
  TempHome home;
  fs::path p = home.config_dir() / "config.json";
  shell_test::write(p, R"({"api_keys":{"pexels":"secret-key-123"},"local_tts_enabled":tru)");
  std::string err;
  AppConfig c = start(home, &err);
  EXPECT_EQ(c, AppConfig{});
  EXPECT_NE(err.find("could not be read; kept it as"), std::string::npos) << err;
  EXPECT_EQ(err.find("secret-key-123"), std::string::npos);
  int aside = 0;
  for (auto& e : fs::directory_iterator(home.config_dir())) {
    if (e.path().filename().string().rfind("config.json.unreadable-", 0) == 0) {
      ++aside;
      EXPECT_NE(shell_test::read(e.path()).find("secret-key-123"), std::string::npos);
    }
  }
  EXPECT_EQ(aside, 1);
  EXPECT_EQ(load_app_config(p), AppConfig{});
}

TEST(SetupPaths, DirectoriesFollowTheXdgRules) {
  TempHome home;
  home.env.vars["XDG_CONFIG_HOME"] = "relative/dir";  // not absolute: ignored
  home.env.vars["XDG_DATA_HOME"] = (home.root / "data").string();
  RunPaths p = paths_of(home);
  EXPECT_EQ(p.config_path, home.config_dir() / "config.json");
  EXPECT_EQ(p.models_dir, home.root / "data/com.vornelo.desktop/models");
  EXPECT_EQ(*p.queue_path, home.root / "data/com.vornelo.desktop/render-queue.json");
  fs::create_directories(home.legacy_dir() / "models");
  EXPECT_EQ(paths_of(home).models_dir, home.legacy_dir() / "models");
  Env none;
  none.vars["HOME"] = "";
  // Without HOME the user database gives the home; with neither the hook fails.
  EXPECT_TRUE(resolve_run_paths(none) || resolve_run_paths(none).error() == "Failed to resolve app config dir: unknown path");
}

// Every per-user path comes from one home directory: HOME's raw bytes when absolute (UTF-8 or
// not), else the user database; never a path relative to the working directory.
TEST(SetupPaths, HomeIsAbsoluteAndRaw) {
  Env raw;
  raw.vars["HOME"] = "/home/us\xe9r";  // Latin-1, not UTF-8
  EXPECT_EQ(*home_dir(raw), fs::path("/home/us\xe9r"));
  EXPECT_EQ(*local_cache_dir(raw), fs::path("/home/us\xe9r/.cache/zephrak"));
  EXPECT_EQ(*app_config_dir(raw), fs::path("/home/us\xe9r/.config/com.vornelo.desktop"));
  for (const char* value : {"relative/home", ".", ""}) {
    Env env;
    env.vars["HOME"] = value;
    auto home = home_dir(env);  // the user database's, if it has one
    if (home) {
      EXPECT_TRUE(home->is_absolute()) << value;
    }
    auto paths = resolve_run_paths(env);
    if (paths) {
      EXPECT_TRUE(paths->config_path.is_absolute()) << value;
      EXPECT_TRUE(paths->models_dir.is_absolute()) << value;
      EXPECT_TRUE(paths->legacy_config.empty() || paths->legacy_config.is_absolute()) << value;
    }
  }
}

// kill -9 at random moments of a stream of settings saves: the file is always a whole, readable
// one holding at least the last acknowledged save, and after the start-up clean-up no temporary
// file (each holds every key) is left beside it.
TEST(SettingsFaults, KilledSavesNeverTearOrLoseAnAcknowledgedSave) {
  TempHome home;
  const fs::path config = home.config_dir() / "config.json";
  fs::create_directories(config.parent_path());
  std::mt19937 rng(11);
  int acknowledged_total = 0;
  for (int trial = 0; trial < 40; ++trial) {
    int acks[2];
    ASSERT_EQ(::pipe(acks), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(acks[0]);
      for (int i = 1;; ++i) {
        AppConfig c;
        c.api_keys["openai"] = "sk-" + std::to_string(trial * 1'000'000 + i) + std::string(3000, 'k');
        if (save_app_config(config, c)) ::_exit(3);
        if (::write(acks[1], &i, sizeof i) != static_cast<ssize_t>(sizeof i)) ::_exit(4);
      }
    }
    ::close(acks[1]);
    // The kill lands at a random moment after the first save was acknowledged.
    int last = 0, i = 0;
    if (::read(acks[0], &i, sizeof i) == static_cast<ssize_t>(sizeof i)) last = i;
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % 4000));
    ::kill(child, SIGKILL);
    while (::read(acks[0], &i, sizeof i) == static_cast<ssize_t>(sizeof i)) last = i;
    ::close(acks[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child failed: " << status;
    acknowledged_total += last;
    LoadedConfig loaded = load_app_config_checked(config);
    if (last > 0 || loaded.state != ConfigFileState::Missing) {
      ASSERT_EQ(loaded.state, ConfigFileState::Read) << trial;
      const std::string& key = loaded.config.api_keys.at("openai");
      const long long saved = std::stoll(key.substr(3));
      // This trial's numbers start at trial * 10^6; an earlier trial's file is older still.
      if (last > 0) {
        EXPECT_GE(saved, trial * 1'000'000LL + last) << trial;
      }
    }
    durable::remove_stale_temp_files(config);
    for (const auto& e : fs::directory_iterator(config.parent_path()))
      EXPECT_EQ(e.path().filename().string().find("config.json.tmp"), std::string::npos) << e.path();
  }
  EXPECT_GT(acknowledged_total, 0);  // the kills did land among saves
}

TEST(SetupQueue, RunningJobsComeBackQueued) {
  TempHome home;
  RunPaths p = paths_of(home);
  const char* cfg = R"({"width":2,"height":2,"fps":{"numerator":30,"denominator":1},"format":"mp4","quality":"high"})";
  shell_test::write(*p.queue_path, std::string(R"({"version":1,"jobs":[{"id":"a","project":{},"config":)") + cfg +
                                       R"(,"outputPath":"/o","status":"running","progress":0.4,"frameIndex":3,"enqueuedAt":1,"startedAt":2},)"
                                       R"({"id":"b","project":{},"config":)" +
                                       cfg + R"(,"outputPath":"/o","status":"failed","error":"x","enqueuedAt":1}]})");
  auto jobs = restore_render_queue(p.queue_path);
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[0].status, export_pipeline::RenderJobStatus::Queued);
  EXPECT_EQ(jobs[0].frameIndex, 0u);
  EXPECT_FALSE(jobs[0].startedAt);
  EXPECT_EQ(jobs[1].status, export_pipeline::RenderJobStatus::Failed);
  EXPECT_EQ(*jobs[1].error, "x");
  // Each damaged store is kept aside whole under a name of its own, a second one (here in the
  // same second) beside the first, and the queue starts empty.
  const std::string damaged = R"({"version":1,"jobs":[{"id":"a","project":{"big":1},"config":)" + std::string(cfg) + ",";
  const std::string damaged_again = R"({"version":1,"jobs":[)";
  auto kept_aside = [&] {
    std::map<std::string, std::string> kept;
    for (const auto& e : fs::directory_iterator(p.queue_path->parent_path()))
      if (e.path().filename().string().rfind("render-queue.json.bad-", 0) == 0)
        kept[e.path().filename().string()] = shell_test::read(e.path());
    return kept;
  };
  for (const auto& text : {damaged, damaged_again}) {
    shell_test::write(*p.queue_path, text);
    EXPECT_TRUE(restore_render_queue(p.queue_path).empty());
    EXPECT_FALSE(fs::exists(*p.queue_path));
  }
  auto kept = kept_aside();
  ASSERT_EQ(kept.size(), 2u);
  std::multiset<std::string> texts;
  for (const auto& [name, text] : kept) texts.insert(text);
  EXPECT_EQ(texts, (std::multiset<std::string>{damaged, damaged_again}));
  // Nothing worth keeping: an empty file stays where it is.
  shell_test::write(*p.queue_path, "  \n");
  EXPECT_TRUE(restore_render_queue(p.queue_path).empty());
  EXPECT_TRUE(fs::exists(*p.queue_path));
  EXPECT_EQ(kept_aside(), kept);
}

// Only the process that runs the queue puts a running job back in line and removes its partial;
// a second one started meanwhile reads the queue as stored, changes nothing, and takes the queue
// over once the first has let it go.
TEST(SetupQueue, ASecondStartLeavesTheRunningJobToItsRunner) {
  namespace ep = export_pipeline;
  TempHome home;
  RunPaths p = paths_of(home);
  fs::create_directories(home.root / "out");
  ep::RenderJob job;
  job.id = "render-p-1-0";
  job.project = json::Value::object();
  job.config.width = job.config.height = 16;
  job.outputPath = (home.root / "out" / "o.mp4").string();
  job.status = ep::RenderJobStatus::Running;
  const fs::path partial = ep::partial_output_path(job.outputPath, job.id, job.config);
  fs::create_directories(p.queue_path->parent_path());
  ep::persist_render_queue({job}, p.queue_path);
  shell_test::write(partial, "frames so far");

  // The first start finds the job of a process that ended, and runs it again (here: marks it running).
  auto first = open_render_queue(p.queue_path, {});
  EXPECT_FALSE(first->lock()->run_elsewhere);
  EXPECT_EQ(first->lock()->jobs.at(0).status, ep::RenderJobStatus::Queued);
  EXPECT_FALSE(fs::exists(partial));
  first->lock()->jobs.at(0).status = ep::RenderJobStatus::Running;
  ep::persist_render_queue(first->lock()->jobs, p.queue_path);
  shell_test::write(partial, "frames so far");

  auto second = open_render_queue(p.queue_path, {});
  ASSERT_TRUE(second->lock()->run_elsewhere);
  EXPECT_EQ(second->lock()->jobs.at(0).status, ep::RenderJobStatus::Running);
  EXPECT_EQ(shell_test::read(partial), "frames so far");
  ep::RenderJob other = job;
  other.id = "render-p-2-0";
  other.outputPath = (home.root / "out" / "b.mp4").string();
  auto refused = ep::enqueue_render_job(*second, other, false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().rfind("the render queue is run by another running instance of the program", 0), 0u);
  EXPECT_EQ(ep::load_queue_store(*p.queue_path)->jobs.size(), 1u);
  EXPECT_FALSE(take_over_render_queue(*second, *p.queue_path));

  first.reset();  // the first process ends (a kill lets the lock go as well)
  ASSERT_TRUE(take_over_render_queue(*second, *p.queue_path));
  EXPECT_FALSE(second->lock()->run_elsewhere);
  EXPECT_EQ(second->lock()->jobs.at(0).status, ep::RenderJobStatus::Queued);
  EXPECT_FALSE(fs::exists(partial));
  EXPECT_TRUE(ep::enqueue_render_job(*second, other, false));
  EXPECT_EQ(ep::load_queue_store(*p.queue_path)->jobs.size(), 2u);
}

TEST(SetupStores, LeftoversOfKilledSavesAreRemovedAtStart) {
  TempHome home;
  RunPaths p = paths_of(home);
  fs::create_directories(p.config_path.parent_path());
  fs::create_directories(p.queue_path->parent_path());
  fs::path config_left = p.config_path;
  config_left += ".tmp-1234-0";
  fs::path queue_left = *p.queue_path;
  queue_left += ".tmp-0123456789abcdef";
  shell_test::write(config_left, R"({"api_keys":{"openai":"sk-secret"}})");
  shell_test::write(queue_left, "{}");
  start(home);
  restore_render_queue(p.queue_path);
  EXPECT_FALSE(fs::exists(config_left));
  EXPECT_FALSE(fs::exists(queue_left));
  EXPECT_TRUE(fs::exists(p.config_path));
}

// A second start while another running instance saves the settings: its save goes on.
TEST(SetupStores, AStartLeavesARunningProcessSaveOfTheSettingsAlone) {
  TempHome home;
  RunPaths p = paths_of(home);
  fs::create_directories(p.config_path.parent_path());
  test_support::SavingProcess saving(p.config_path);
  ASSERT_TRUE(fs::exists(saving.temp()));
  start(home);
  EXPECT_TRUE(fs::exists(saving.temp()));
  saving.end();
  start(home);
  EXPECT_FALSE(fs::exists(saving.temp()));
}
