// The settings and API-key commands, through the bodies the command table calls, against a
// real settings file in a temporary directory.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "desktop/app_config.h"
#include "desktop/app_state.h"
#include "desktop/command_table.h"
#include "desktop/files.h"
#include "desktop/runtime.h"
#include "desktop/settings_hooks.h"
#include "test-support/temp_dir.h"

namespace desktop {
namespace {

namespace fs = std::filesystem;
namespace sh = settings_hooks;

// Drives the settings and API-key command bodies directly against an AppState, then checks each
// result three ways: the answer, the log line on standard output, and the settings file read back
// from disk. The fixture gives each test its own temporary directory and a state whose file does
// not exist yet, so a file that appears was written by a command. Comparing the file with the
// state in memory shows whether a change was both kept and saved. The last test sends a few of the
// same commands by name through the handler, with a state of its own on the same file.
class SettingsCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test_support::make_temp_dir("settings-cmd");
    ASSERT_FALSE(dir_.empty());
    // The config directory is not created here, so the first successful save has to make it.
    make_state(dir_ / "config" / "config.json", AppConfig{});
  }
  void TearDown() override { test_support::remove_temp_dir(dir_); }

  // Replaces the state in memory and writes nothing, so a config passed here is not on disk. The
  // path may be a reference into the state being replaced: the new state is built before the
  // assignment destroys the old one.
  void make_state(const fs::path& config_path, AppConfig config) {
    state_ = std::make_unique<AppState>(dir_ / "models", config_path, nullptr, std::move(config),
                                        8342, 8344, 8346);
  }

  // The record as the file now holds it (the file must exist and read).
  AppConfig saved() {
    // EXPECT rather than ASSERT, because ASSERT only works in functions returning void. After a
    // failure the caller gets a default record and goes on.
    auto text = read_file(state_->config_path);
    EXPECT_TRUE(text.has_value()) << "no settings file";
    if (!text) return {};
    auto r = parse_app_config(*text);
    EXPECT_TRUE(r.ok()) << r.error();
    return r.ok() ? *r : AppConfig{};
  }
  bool file_exists() { return fs::exists(state_->config_path); }

  // Runs body and answers what it printed on standard output.
  std::string printed(const std::function<void()>& body) {
    ::testing::internal::CaptureStdout();
    // Only one capture can be open at a time, so calls to printed must not nest. An ASSERT failing
    // inside the body leaves only the lambda; the test itself carries on.
    body();
    return ::testing::internal::GetCapturedStdout();
  }

  fs::path dir_;
  std::unique_ptr<AppState> state_;
};

TEST_F(SettingsCommands, SaveApiKeyStoresTheTextAsReceived) {
  std::string out = printed([&] {
    auto r = sh::save_api_key(*state_, "pexels", "");
    // An empty key is accepted and stored like another, which the map comparison below confirms.
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, "null");
  });
  EXPECT_EQ(out, "[zephrak] Saved API key for: pexels\n");
  EXPECT_EQ(saved().api_keys, (std::map<std::string, std::string>{{"pexels", ""}}));

  // Blanks are kept; a second save replaces the first key of the service.
  ASSERT_TRUE(sh::save_api_key(*state_, "fai", "old").ok());
  out = printed([&] { ASSERT_TRUE(sh::save_api_key(*state_, "fai", "  sk-SECRET-1  ").ok()); });
  EXPECT_EQ(out.find("SECRET"), std::string::npos) << "a key reached the log";
  AppConfig file = saved();
  EXPECT_EQ(file.api_keys.at("fai"), "  sk-SECRET-1  ");
  EXPECT_EQ(file.api_keys.at("pexels"), "");

  // The empty key counts as not configured.
  auto keys = sh::get_api_keys(*state_);
  ASSERT_TRUE(keys.ok());
  // The whole text is compared, which pins the order of the services and shows that only booleans
  // are given out, not the keys.
  EXPECT_EQ(*keys,
            "{\"pexels\":false,\"pixabay\":false,\"unsplash\":false,\"fai\":true,"
            "\"elevenlabs\":false,\"inworld\":false}");

  // The file holds keys: private to the user.
  struct stat st {};
  ASSERT_EQ(::stat(state_->config_path.c_str(), &st), 0);
  // The mask drops the file-type bits of st_mode and leaves the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SettingsCommands, SaveApiKeyRefusesOtherServices) {
  // Service names must match exactly, with no trimming or change of case. The key service is
  // "fai", while "fal" is a name the speech provider setter takes.
  for (std::string service : {"Pexels", "fal", " pexels", "", "openai"}) {
    auto r = sh::save_api_key(*state_, service, "k");
    ASSERT_FALSE(r.ok()) << service;
    EXPECT_EQ(r.error(), "Invalid service: " + service +
                             ". Must be one of: pexels, pixabay, unsplash, fai, elevenlabs, inworld");
  }
  EXPECT_FALSE(file_exists()) << "a refused command saved the file";
  // The refusal comes before any change, so memory stays as empty as the disk.
  EXPECT_TRUE(state_->settings.get().api_keys.empty());
}

TEST_F(SettingsCommands, DeleteApiKeyAcceptsAnyNameAndAlwaysSaves) {
  ASSERT_TRUE(sh::save_api_key(*state_, "pexels", "a").ok());
  ASSERT_TRUE(sh::save_api_key(*state_, "inworld", "b").ok());
  std::string out = printed([&] { ASSERT_TRUE(sh::delete_api_key(*state_, "pexels").ok()); });
  EXPECT_EQ(out, "[zephrak] Deleted API key for: pexels\n");
  EXPECT_EQ(saved().api_keys, (std::map<std::string, std::string>{{"inworld", "b"}}));

  // One valid service with no key stored and one name that is no service: both succeed, and the
  // inworld key stays.
  for (std::string name : {"pixabay", "Not A Service"}) {
    // With the file gone, saved() can only succeed if this delete wrote it again, although it
    // removed nothing from the map.
    fs::remove(state_->config_path);
    out = printed([&] {
      auto r = sh::delete_api_key(*state_, name);
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(*r, "null");
    });
    EXPECT_EQ(out, "[zephrak] Deleted API key for: " + name + "\n");
    EXPECT_EQ(saved().api_keys, (std::map<std::string, std::string>{{"inworld", "b"}}));
  }
}

TEST_F(SettingsCommands, GetApiKeysReportsOnlyTheSixServices) {
  auto empty = sh::get_api_keys(*state_);
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(*empty,
            "{\"pexels\":false,\"pixabay\":false,\"unsplash\":false,\"fai\":false,"
            "\"elevenlabs\":false,\"inworld\":false}");
  AppConfig c;
  // "seventh" must be left out of the answer, and the single blank counts as configured because
  // only an empty key does not.
  c.api_keys = {{"seventh", "x"}, {"elevenlabs", " "}, {"unsplash", "u"}};
  make_state(state_->config_path, c);
  auto keys = sh::get_api_keys(*state_);
  ASSERT_TRUE(keys.ok());
  EXPECT_EQ(*keys,
            "{\"pexels\":false,\"pixabay\":false,\"unsplash\":true,\"fai\":false,"
            "\"elevenlabs\":true,\"inworld\":false}");
  EXPECT_FALSE(file_exists()) << "a getter wrote the file";
}

TEST_F(SettingsCommands, FlagSettersSetTheirFieldAndLog) {
  struct Case {
    std::function<json::Result<std::string>(AppState&, bool)> set;
    // A pointer to member lets one loop check each setter against its own field.
    bool AppConfig::*field;
    std::string log;
  } cases[] = {
      {sh::set_local_tts, &AppConfig::local_tts_enabled, "[zephrak] Local TTS set to: "},
      {sh::set_local_image_gen, &AppConfig::local_image_gen_enabled,
       "[zephrak] Local image gen set to: "},
      {sh::set_prefer_on_device_ai, &AppConfig::prefer_on_device_ai,
       "[zephrak] Prefer on-device AI set to: "},
  };
  for (const auto& c : cases) {
    // The fields start false, so true comes first to show a change and false then shows that it
    // can be undone.
    for (bool value : {true, false}) {
      std::string out = printed([&] {
        auto r = c.set(*state_, value);
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(*r, "null");
      });
      EXPECT_EQ(out, c.log + (value ? "true" : "false") + "\n");
      AppConfig file = saved();
      EXPECT_EQ(file.*(c.field), value) << c.log;
      // Comparing whole records also catches a setter that saved something other than what memory
      // holds.
      EXPECT_EQ(state_->settings.get(), file);
    }
  }
  // The loop left all three flags false. Two are now switched on, so the expected text shows image
  // generation still off between them.
  ASSERT_TRUE(sh::set_local_tts(*state_, true).ok());
  ASSERT_TRUE(sh::set_prefer_on_device_ai(*state_, true).ok());
  auto s = sh::get_local_inference_settings(*state_);
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(*s,
            "{\"default_tts_provider\":\"\",\"local_image_gen_enabled\":false,"
            "\"local_tts_enabled\":true,\"prefer_on_device_ai\":true}");
}

TEST_F(SettingsCommands, DefaultTtsProviderIsNormalised) {
  // Surrounding white space goes, Unicode spaces included, and letters become lower case. The
  // no-break space literal is split from "FAL" because F and A are hex digits and would otherwise
  // be read as part of the escape.
  struct Case {
    std::string given, stored;
  } cases[] = {
      {"  ElevenLabs  ", "elevenlabs"},
      {"Local\n", "local"},
      {"INWORLD", "inworld"},
      {"\xC2\xA0" "FAL\xE2\x80\x83", "fal"},  // no-break space, em space
      {"local", "local"},
  };
  for (const auto& c : cases) {
    std::string out = printed([&] {
      auto r = sh::set_default_tts_provider(*state_, c.given);
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(*r, "null");
    });
    EXPECT_EQ(out, "") << "this setter prints nothing";
    EXPECT_EQ(saved().default_tts_provider, c.stored);
  }
  // The last case stored "local", so that is what the getter reports.
  auto s = sh::get_local_inference_settings(*state_);
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(*s,
            "{\"default_tts_provider\":\"local\",\"local_image_gen_enabled\":false,"
            "\"local_tts_enabled\":false,\"prefer_on_device_ai\":false}");
}

TEST_F(SettingsCommands, DefaultTtsProviderRefusesOthers) {
  // The empty string is refused too, although it is the default value of the field. The error
  // quotes the text as given, so " ModelsLab " keeps its blanks and capitals.
  for (std::string given : {"modelslab", " ModelsLab ", "local tts", "", "eleven labs"}) {
    auto r = sh::set_default_tts_provider(*state_, given);
    ASSERT_FALSE(r.ok()) << given;
    EXPECT_EQ(r.error(), "Invalid TTS provider: " + given +
                             ". Must be one of: local, elevenlabs, inworld, fal");
  }
  EXPECT_FALSE(file_exists());
  EXPECT_EQ(state_->settings.get().default_tts_provider, "");
}

TEST_F(SettingsCommands, FailedSaveAnswersItsErrorAndKeepsTheChange) {
  // The config directory's place is taken by a regular file.
  fs::path blocker = dir_ / "blocker";
  ASSERT_TRUE(write_file_atomic(blocker, "x", 0600) == std::nullopt);
  // The parent of the settings file is now a regular file, so making the config directory fails
  // with ENOTDIR, which is error 20 on Linux.
  make_state(blocker / "config.json", AppConfig{});
  std::string out = printed([&] {
    auto r = sh::save_api_key(*state_, "pixabay", "k");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Failed to create config dir: Not a directory (os error 20)");
    auto t = sh::set_local_image_gen(*state_, true);
    ASSERT_FALSE(t.ok());
    EXPECT_EQ(t.error(), "Failed to create config dir: Not a directory (os error 20)");
  });
  EXPECT_EQ(out, "") << "a failed save logged success";
  // The getters answer from memory, so they show both changes although neither reached the disk.
  auto keys = sh::get_api_keys(*state_);
  ASSERT_TRUE(keys.ok());
  EXPECT_NE(keys->find("\"pixabay\":true"), std::string::npos);
  auto s = sh::get_local_inference_settings(*state_);
  ASSERT_TRUE(s.ok());
  EXPECT_NE(s->find("\"local_image_gen_enabled\":true"), std::string::npos);
}

TEST_F(SettingsCommands, ConcurrentSettersLeaveTheLastStateOnDisk) {
  const char* services[] = {"pexels", "pixabay", "unsplash", "fai", "elevenlabs", "inworld"};
  std::string out = printed([&] {
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
      // t is captured by value because the loop changes it while the threads run. The other
      // captures are references, valid because the threads are joined before this scope ends.
      threads.emplace_back([&, t] {
        for (int i = 0; i < 20; ++i) {
          EXPECT_TRUE(sh::save_api_key(*state_, services[t], std::to_string(i)).ok());
          // Even and odd threads end on opposite values: at i = 19, thread 0 sets false and thread
          // 1 sets true. The final flag depends on which save comes last, so the test compares
          // file with memory and not with a fixed value.
          EXPECT_TRUE(sh::set_local_tts(*state_, (i + t) % 2 == 0).ok());
        }
      });
    }
    for (auto& th : threads) th.join();
  });
  // Whole lines only: no two log lines ran into each other.
  std::size_t lines = 0;
  for (std::size_t start = 0, end; (end = out.find('\n', start)) != std::string::npos;
       start = end + 1) {
    std::string line = out.substr(start, end - start);
    // The search from position 1 skips the line's own prefix, so a second prefix means two
    // messages were joined.
    EXPECT_TRUE(line.starts_with("[zephrak] ") && line.find("[zephrak]", 1) == std::string::npos)
        << line;
    ++lines;
  }
  // 6 threads times 20 rounds times 2 saves, each logging one line.
  EXPECT_EQ(lines, 240u);
  // This fails if an older snapshot is written after a newer one, so changes and saves have to
  // happen in the same order.
  EXPECT_EQ(saved(), state_->settings.get());
  EXPECT_EQ(saved().api_keys.size(), 6u);
}

// Through the dispatcher: the table reads the arguments and calls these bodies.
class FutureReply : public Reply {
 public:
  // A promise takes one value, so a second answer to the same call would throw.
  void send(Answer answer) override { promise_.set_value(std::move(answer)); }
  std::future<Answer> future() { return promise_.get_future(); }

 private:
  std::promise<Answer> promise_;
};

TEST_F(SettingsCommands, TheCommandTableCallsTheBodies) {
  Runtime runtime(2, 1);
  auto app = std::make_shared<App>();
  app->runtime = &runtime;
  // A separate state from the fixture's, sharing only the file path. saved() therefore sees what
  // the table wrote, while state_->settings does not change.
  auto shared = std::make_shared<AppState>(dir_ / "models", state_->config_path, nullptr,
                                           AppConfig{}, 8342, 8344, 8346);
  app->state.manage(shared);
  auto invoke = [&](std::string name, std::string args) {
    auto reply = std::make_shared<FutureReply>();
    auto answer = reply->future();
    Call call{std::move(name), false, std::move(args), reply, app};
    EXPECT_TRUE(invoke_handler(call));
    // Blocks until the reply is sent, so the handler may answer from another thread; a command
    // that never answered would hang the test here.
    return answer.get();
  };
  std::string out = printed([&] {
    Answer a = invoke("save_api_key", R"({"service":"unsplash","key":"k1"})");
    EXPECT_TRUE(a.ok()) << a.body;
    EXPECT_EQ(a.body, "null");
  });
  EXPECT_EQ(out, "[zephrak] Saved API key for: unsplash\n");
  EXPECT_EQ(saved().api_keys.at("unsplash"), "k1");

  Answer keys = invoke("get_api_keys", "{}");
  EXPECT_NE(keys.body.find("\"unsplash\":true"), std::string::npos) << keys.body;
  Answer bad = invoke("set_default_tts_provider", R"({"provider":"modelslab"})");
  EXPECT_EQ(bad.kind, Answer::Kind::Error);
  EXPECT_EQ(bad.body, "Invalid TTS provider: modelslab. Must be one of: local, elevenlabs, inworld, fal");
  // The key argument is absent, so the error names the argument and the command instead of coming
  // from the service check.
  Answer missing = invoke("save_api_key", R"({"service":"pexels"})");
  EXPECT_EQ(missing.kind, Answer::Kind::Error);
  EXPECT_EQ(missing.body,
            "invalid args `key` for command `save_api_key`: command save_api_key missing required key key");
  // The capture only keeps the log line out of the test output; its text is not checked.
  printed([&] { EXPECT_TRUE(invoke("set_local_image_gen", R"({"enabled":true})").ok()); });
  Answer settings = invoke("get_local_inference_settings", "{}");
  EXPECT_EQ(settings.body,
            "{\"default_tts_provider\":\"\",\"local_image_gen_enabled\":true,"
            "\"local_tts_enabled\":false,\"prefer_on_device_ai\":false}");
  runtime.stop();
}

}  // namespace
}  // namespace desktop
