// The command table through the dispatcher, in process: a call goes in, exactly one answer
// comes out.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <limits>
#include <set>
#include <thread>

#include "desktop/dispatcher.h"
#include "desktop/local_commands.h"
#include "desktop/result_writers.h"
#include "shell_test_support.h"

using namespace desktop;
using shell_test::TempHome;

namespace {
std::string err_of(const Answer& a) { return a.kind == Answer::Kind::Error ? a.body : "<answer: " + a.body + ">"; }
std::string json_of(const Answer& a) { return a.kind == Answer::Kind::Json ? a.body : "<error: " + a.body + ">"; }

const char* kProject =
    R"({"metadata":{"id":"p1","name":"P","duration":0,"createdAt":"c","updatedAt":"u"},"currentSceneId":"s1","version":1,)"
    R"("settings":{"fps":{"numerator":30,"denominator":1},"canvasSize":{"width":1920,"height":1080},)"
    R"("background":{"type":"color","color":"#000000"}},"scenes":[{"id":"s1","name":"One","isMain":true,)"
    R"("createdAt":"c","updatedAt":"u","bookmarks":[],"tracks":{"overlay":[],)"
    R"("main":{"type":"video","id":"main","name":"Main","elements":[]},"audio":[]}}]})";
}  // namespace

TEST(CommandTable, NamesModesAndStateNeeds) {
  const auto& t = command_table();
  std::set<std::string_view> names;
  int sync = 0;
  for (const auto& c : t) {
    names.insert(c.name);
    if (c.mode == Mode::Sync) ++sync;
  }
  EXPECT_EQ(t.size(), 93u);
  EXPECT_EQ(names.size(), 93u);
  EXPECT_EQ(sync, 46);
  EXPECT_EQ(find_command("chat")->mode, Mode::Async);
  EXPECT_EQ(find_command("editor_apply_command")->mode, Mode::Sync);
}

TEST(Dispatcher, NamesMatchExactly) {
  TempHome home;
  auto h = make_headless_app(home.env);
  for (const char* name : {"Chat", "chat ", "chats", ""})
    EXPECT_EQ(err_of(call_command(h.app, name, "{}")), std::string("Command ") + name + " not found");
}

TEST(Dispatcher, StateIsRefusedUntilRegisteredAndOtherCommandsWork) {
  TempHome home;
  auto h = make_headless_app(home.env);
  EXPECT_EQ(err_of(call_command(h.app, "get_local_services", "{}")),
            "state not managed for field `state` on command `get_local_services`. You must call `.manage()` "
            "before using this command");
  // The state lookup comes before the arguments.
  EXPECT_EQ(err_of(call_command(h.app, "editor_undo", "{}")),
            "state not managed for field `state` on command `editor_undo`. You must call `.manage()` before "
            "using this command");
  EXPECT_EQ(err_of(call_command(h.app, "agent_classify_mode", R"({"text":"hi","fromHintChip":false})")),
            "not available yet: agent_classify_mode");
  ASSERT_FALSE(setup_headless(h.app));
  auto s = try_app_state(*h.app);
  ASSERT_TRUE(s);
  EXPECT_EQ(json_of(call_command(h.app, "get_local_services", "{}")),
            R"({"inference_port":)" + std::to_string(s->inference_port) + R"(,"media_port":)" +
                std::to_string(s->media_port) + R"(,"model_distribution_api":"https://models.vornelo.app"})");
}

TEST(Dispatcher, ArgumentTextsAndOrder) {
  TempHome home;
  auto h = shell_test::started_app(home);
  struct Case {
    const char* cmd;
    const char* args;
    const char* answer;  // error text, or "" for "not available yet: {cmd}"
  } cases[] = {
      {"editor_undo", "{}",
       "invalid args `args` for command `editor_undo`: command editor_undo missing required key args"},
      {"editor_undo", R"({"args":{}})", "invalid args `args` for command `editor_undo`: missing field `projectId`"},
      {"editor_undo", R"({"args":["p9","x"]})",
       "invalid args `args` for command `editor_undo`: invalid length 2, expected fewer elements in array"},
      {"editor_undo", R"({"args":["p9"]})", "nothing to undo"},
      {"editor_undo", R"({"args":{"projectId":"p9","other":1}})", "nothing to undo"},
      // Read in table order, the first failure wins.
      {"generate_canvas_animate", R"({"width":1,"height":1,"durationSeconds":1})",
       "invalid args `preset` for command `generate_canvas_animate`: command generate_canvas_animate missing "
       "required key preset"},
      {"generate_canvas_animate", R"({"preset":"p","width":1,"height":1,"durationSeconds":1})",
       "invalid args `layers` for command `generate_canvas_animate`: command generate_canvas_animate missing "
       "required key layers"},
      {"generate_canvas_animate", R"({"preset":"p","width":1,"height":1,"durationSeconds":1,"layers":[],"fps":null})", ""},
      {"update_production_status", R"({"jobId":"j","stage":"s","progress":0.5})", ""},
      {"update_production_status", R"({"jobId":"j","stage":"s"})",
       "invalid args `progress` for command `update_production_status`: command update_production_status "
       "missing required key progress"},
      {"ddg_search", R"({"query":"q","count":-1})",
       "invalid args `count` for command `ddg_search`: invalid value: integer `-1`, expected u32"},
      {"ddg_search", R"({"query":"q","count":1.5})",
       "invalid args `count` for command `ddg_search`: invalid type: floating point `1.5`, expected u32"},
      {"ddg_search", R"({"query":7,"count":1})",
       "invalid args `query` for command `ddg_search`: invalid type: integer `7`, expected a string"},
      {"generate_tts", R"({"text":"t","voiceInstruction":"v","durationSeconds":5})", ""},
      {"set_stem_mix", R"({"stemsDir":"d","gains":[1]})",
       "invalid args `gains` for command `set_stem_mix`: invalid type: sequence, expected a map"},
      {"export_start", R"({"args":"x"})",
       "invalid args `args` for command `export_start`: invalid type: string \"x\", expected struct ExportStartArgs"},
      {"editor_preflight_before_execute", R"({"args":{"actionType":"cut"}})",
       "invalid args `args` for command `editor_preflight_before_execute`: missing field `readiness`"},
      {"agent_repair_workflow", R"({"payload":{"message":"m","workflow":[],"context":null}})", ""},
      {"render_frame", R"({"args":[5]})", "render_frame"},  // async: still "not available yet"
      {"render_frame", R"({"args":[]})",
       "invalid args `args` for command `render_frame`: invalid length 0, expected struct RenderFrameArgs with 3 elements"},
      {"save_api_key", R"({"service":"pexels"})",
       "invalid args `key` for command `save_api_key`: command save_api_key missing required key key"},
      {"save_project_media_file",
       R"({"projectId":"p","assetId":"a","fileName":"f","mimeType":"m","bytes":[1,2],"metadata":{"id":"a","name":"n","type":"video","size":1,"lastModified":2}})",
       "invalid args `metadata` for command `save_project_media_file`: missing field `localPath`"},
      {"save_project_media_file",
       R"({"projectId":"p","assetId":"a","fileName":"f","mimeType":"m","bytes":[1],"metadata":{"id":"a","name":"n","type":"video","size":-1,"lastModified":2,"localPath":"x"}})",
       "invalid args `metadata` for command `save_project_media_file`: invalid value: integer `-1`, expected u64"},
      {"save_project_media_file", R"({"projectId":"p","assetId":"a","fileName":"f","mimeType":"m","bytes":[256]})",
       "invalid args `bytes` for command `save_project_media_file`: invalid value: integer `256`, expected u8"},
      {"save_project_media_file", R"({"projectId":"p","assetId":"a","fileName":"f","mimeType":"m","bytes":[],"metadata":null})", ""},
      // Identifiers that become path components are checked before any file is touched.
      {"remove_project_media_asset", R"({"projectId":"../x","assetId":"a"})",
       "invalid projectId \"../x\": it must be a single path component"},
      {"remove_vlm_asset_index", R"({"projectId":"p","assetId":"a/b"})",
       "invalid assetId \"a/b\": it must be a single path component"},
      {"remove_vlm_asset_index", R"({"projectId":"p","assetId":".."})",
       "invalid assetId \"..\": it must be a single path component"},
  };
  for (const auto& c : cases) {
    Answer a = call_command(h.app, c.cmd, c.args);
    std::string want = *c.answer == 0 ? "not available yet: " + std::string(c.cmd)
                       : std::string(c.answer) == c.cmd ? "not available yet: " + std::string(c.cmd)
                                                        : std::string(c.answer);
    EXPECT_EQ(err_of(a), want) << c.cmd << " " << c.args;
  }
  // Raw bytes where a JSON value is expected.
  EXPECT_EQ(err_of(call_command_bytes(h.app, "export_poll", "\x01\x02")),
            "invalid args `jobId` for command `export_poll`: command export_poll expected a value for key jobId "
            "but the IPC call used a bytes payload");
  EXPECT_EQ(err_of(call_command_bytes(h.app, "editor_undo", "\x01")),
            "invalid args `args` for command `editor_undo`: command editor_undo expected a value for key args but "
            "the IPC call used a bytes payload");
  // A body that does not parse is answered with the parse message.
  EXPECT_NE(err_of(call_command(h.app, "export_poll", "{")).find("EOF while parsing"), std::string::npos);
}

TEST(Dispatcher, EditUndoRedoThroughTheTable) {
  TempHome home;
  auto h = shell_test::started_app(home);
  std::string add = std::string(R"({"args":{"project":)") + kProject +
                    R"(,"command":{"type":"addText","payload":{"startTime":0,"duration":1000000,"content":"hi"}}}})";
  Answer a = call_command(h.app, "editor_apply_command", add);
  ASSERT_EQ(a.kind, Answer::Kind::Json) << a.body;
  EXPECT_NE(a.body.find(R"("content":"hi")"), std::string::npos);
  EXPECT_NE(a.body.find(R"("canUndo":true,"canRedo":false})"), std::string::npos) << a.body;
  Answer u = call_command(h.app, "editor_undo", R"({"args":{"projectId":"p1"}})");
  ASSERT_EQ(u.kind, Answer::Kind::Json) << u.body;
  EXPECT_EQ(u.body.find(R"("content":"hi")"), std::string::npos);
  EXPECT_NE(u.body.find(R"("canUndo":false,"canRedo":true})"), std::string::npos) << u.body;
  Answer r = call_command(h.app, "editor_redo", R"({"args":{"projectId":"p1"}})");
  ASSERT_EQ(r.kind, Answer::Kind::Json) << r.body;
  EXPECT_NE(r.body.find(R"("content":"hi")"), std::string::npos);
  EXPECT_EQ(err_of(call_command(h.app, "editor_redo", R"({"args":{"projectId":"p1"}})")), "nothing to redo");
  EXPECT_EQ(json_of(call_command(h.app, "editor_evict_history", R"({"args":{"projectId":"p1"}})")), "true");
}

TEST(Dispatcher, SyncCommandsDoNotWaitForBusyWorkers) {
  TempHome home;
  auto h = shell_test::started_app(home);
  // Every worker busy with slow tasks: a synchronous call still answers at once.
  std::atomic<int> done{0};
  unsigned n = std::thread::hardware_concurrency();
  for (unsigned i = 0; i < (n ? n : 4); ++i)
    Runtime::shared().spawn([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      ++done;
    });
  auto t0 = std::chrono::steady_clock::now();
  Answer a = call_command(h.app, "get_local_services", "{}");
  auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_EQ(a.kind, Answer::Kind::Json);
  EXPECT_LT(took, std::chrono::milliseconds(200));
  // An asynchronous call answers once a worker is free.
  EXPECT_EQ(err_of(call_command(h.app, "chat", R"({"payload":{}})")), "not available yet: chat");
  while (done.load() < static_cast<int>(n ? n : 4)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

TEST(Runtime, AFailingBlockingTaskBecomesItsDescription) {
  auto r = Runtime::shared().run_blocking([]() -> int { throw std::runtime_error("boom"); });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "boom");
  auto ok = Runtime::shared().run_blocking([] { return 7; });
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, 7);
}

TEST(StateManager, FirstRegistrationWins) {
  StateManager m;
  EXPECT_FALSE(m.try_get<int>());
  EXPECT_TRUE(m.manage(std::make_shared<int>(1)));
  EXPECT_FALSE(m.manage(std::make_shared<int>(2)));
  EXPECT_EQ(*m.try_get<int>(), 1);
}

TEST(WriteTempMedia, ExtensionPrivacyAndContent) {
  TempHome home;
  auto h = shell_test::started_app(home);
  struct Case {
    const char* ext;
    const char* suffix;
  } cases[] = {{".MP4", ".MP4"}, {"../x", ".x"}, {"", ".mp4"}, {".", ".mp4"}, {"j\xC3\xA9g", ".j\xC3\xA9g"}, {"a\xD9\xA3", ".a\xD9\xA3"}};
  for (const auto& c : cases) {
    std::string args = std::string(R"({"bytes":[1,2,255],"ext":)") + jsonio::to_text(jsonio::Value(c.ext)) + "}";
    Answer a = call_command(h.app, "write_temp_media", args);
    ASSERT_EQ(a.kind, Answer::Kind::Json) << a.body;
    auto path = jsonio::parse_value(a.body)->get_ref<const std::string&>();
    EXPECT_EQ(path.substr(path.size() - std::strlen(c.suffix)), c.suffix) << path;
    EXPECT_EQ(shell_test::read(path), std::string("\x01\x02\xff", 3));
    EXPECT_EQ(shell_test::mode_of(std::filesystem::path(path).parent_path()), 0700u);
    EXPECT_NE(path.find("zephrak-agent-"), std::string::npos);
  }
  Answer empty = call_command(h.app, "write_temp_media", R"({"bytes":[],"ext":"png"})");
  ASSERT_EQ(empty.kind, Answer::Kind::Json);
  EXPECT_EQ(shell_test::read(jsonio::parse_value(empty.body)->get<std::string>()), "");
  // A folder another user planted, or a link, is refused rather than used.
  Env env = home.env;
  env.vars["TMPDIR"] = (home.root / "planted").string();
  std::filesystem::create_directories(home.root / "planted");
  std::filesystem::create_directory_symlink(home.root / "tmp", home.root / "planted" / ("zephrak-agent-" + std::to_string(geteuid())));
  EXPECT_FALSE(agent_temp_dir(env));
}

TEST(ResultWriters, NullsNumbersAndOrder) {
  EXPECT_EQ(serialize_generated_media({"", "audio/wav"}), R"({"data":"","content_type":"audio/wav"})");
  EXPECT_EQ(serialize_stock_media_items({{"u", std::nullopt, "s", "photo", std::nullopt, 3, 4}}),
            R"([{"url":"u","thumbnail_url":null,"source":"s","media_type":"photo","duration":null,"width":3,"height":4}])");
  EXPECT_EQ(serialize_time_ranges({{0.5, std::numeric_limits<double>::infinity()}}), R"([{"start":0.5,"end":null}])");
  EXPECT_EQ(serialize_production_job_status({"j", "s", 0.1f, std::nullopt}),
            R"({"job_id":"j","stage":"s","progress":0.1,"error":null})");
  EXPECT_EQ(serialize_string_list({"a", "b"}), R"(["a","b"])");
  EXPECT_EQ(serialize_string_response("a\"b"), R"("a\"b")");
  EXPECT_EQ(base64_encode("ab"), "YWI=");
  jsonio::Value v = *jsonio::parse_value(R"({"error":"x","k":1})");
  auto e = json_get_error_field(v);
  ASSERT_TRUE(e);
  EXPECT_EQ(*e, "x");
  EXPECT_EQ(jsonio::to_text(v), R"({"k":1})");
}
