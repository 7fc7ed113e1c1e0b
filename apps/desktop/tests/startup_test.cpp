// Start-up: the tool environment, the ports and manifest, the bootstrap and the probe's verb.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sstream>

#include "desktop/answer_bytes.h"
#include "desktop/bootstrap.h"
#include "commands/preview_commands.h"
#include "desktop/shutdown.h"
#include "desktop/startup_env.h"
#include "shell_test_support.h"

using namespace desktop;
using shell_test::TempHome;
namespace fs = std::filesystem;

namespace {
using Sets = std::vector<std::pair<std::string, std::string>>;
Sets plan(std::map<std::string, std::string> vars, std::optional<fs::path> dir, bool has_ffprobe = true) {
  Env e;
  e.vars = std::move(vars);
  return plan_tool_environment(e, dir, [&](const fs::path& p) {
           return p.filename() == "ffmpeg" || (has_ffprobe && p.filename() == "ffprobe");
         })
      .set;
}
}  // namespace

TEST(ToolEnvironment, PlanRules) {
  const fs::path d = "/opt/v/bin";
  EXPECT_EQ(plan({{"PATH", "/usr/bin"}}, std::nullopt), Sets{});
  EXPECT_EQ(plan({{"PATH", "/usr/bin"}}, d),
            (Sets{{"VORNELO_BIN_DIR", "/opt/v/bin"}, {"FFMPEG_PATH", "/opt/v/bin/ffmpeg"},
                  {"FFPROBE_PATH", "/opt/v/bin/ffprobe"}, {"PATH", "/opt/v/bin:/usr/bin"}}));
  // Set but empty counts as set; an existing value is never replaced.
  EXPECT_EQ(plan({{"FFMPEG_PATH", ""}, {"FFPROBE_PATH", "/x"}, {"PATH", "/usr/bin:/opt/v/bin"}}, d),
            (Sets{{"VORNELO_BIN_DIR", "/opt/v/bin"}}));
  // Only whole entries count.
  EXPECT_EQ(plan({{"PATH", "/opt/v/bin/extra"}}, d, false),
            (Sets{{"VORNELO_BIN_DIR", "/opt/v/bin"}, {"FFMPEG_PATH", "/opt/v/bin/ffmpeg"},
                  {"PATH", "/opt/v/bin:/opt/v/bin/extra"}}));
  EXPECT_EQ(plan({}, d, false), (Sets{{"VORNELO_BIN_DIR", "/opt/v/bin"}, {"FFMPEG_PATH", "/opt/v/bin/ffmpeg"},
                                      {"PATH", "/opt/v/bin"}}));
  // A PATH that is not UTF-8 keeps its entries; the directory goes in front of the raw bytes.
  auto s = plan({{"PATH", "/usr/\xff\xfe/bin:/bin"}, {"FFMPEG_PATH", "f"}, {"FFPROBE_PATH", "p"}}, d);
  EXPECT_EQ(s.back(), (std::pair<std::string, std::string>{"PATH", "/opt/v/bin:/usr/\xff\xfe/bin:/bin"}));
}

TEST(Ports, ChoiceAndClashes) {
  Ports p = choose_ports(+[](std::uint16_t port) -> std::uint16_t { return port; });
  EXPECT_EQ(p.inference, 8342);
  EXPECT_EQ(p.media, 8344);
  EXPECT_EQ(p.image, 8346);
  // Everything taken: each probe gives the same port, so clashes go to system-assigned ones.
  Ports q = choose_ports(+[](std::uint16_t port) -> std::uint16_t { return port == 0 ? 40000 : 1234; });
  EXPECT_EQ(q.inference, 1234);
  EXPECT_EQ(q.media, 40000);
  EXPECT_EQ(q.image, 40000);  // equal to media after the retry: system ports are only known free
  // A port that is in use is replaced by a free one.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  listen(fd, 1);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  std::uint16_t busy = ntohs(a.sin_port);
  std::uint16_t got = probe_local_port(busy);
  EXPECT_NE(got, busy);
  EXPECT_NE(got, 0);
  close(fd);
}

TEST(Manifest, TextAndPlace) {
  EXPECT_EQ(local_services_manifest_text({8342, 8344, 8346}, "https://m"),
            "{\n  \"inference_port\": 8342,\n  \"media_port\": 8344,\n  \"model_distribution_api\": \"https://m\"\n}");
  Env e;
  e.vars["MODEL_DISTRIBUTION_API"] = "  https://x.example  ";
  EXPECT_EQ(model_service_base_url(e), "https://x.example");
  e.vars["MODEL_DISTRIBUTION_API"] = "  ";
  EXPECT_EQ(model_service_base_url(e), kDefaultModelServiceBase);
  // Unicode white space counts as blank too; a trailing slash stays.
  e.vars["MODEL_DISTRIBUTION_API"] = "\xC2\xA0https://x.example/\xE2\x80\x83";
  EXPECT_EQ(model_service_base_url(e), "https://x.example/");
  e.vars["MODEL_DISTRIBUTION_API"] = "\xE2\x80\x83";
  EXPECT_EQ(model_service_base_url(e), kDefaultModelServiceBase);
}

TEST(Bootstrap, RegistersTheStateAndWritesTheManifest) {
  TempHome home;
  auto h = shell_test::started_app(home);
  auto s = try_app_state(*h.app);
  ASSERT_TRUE(s);
  std::string manifest = shell_test::read(home.config_dir() / "local-services.json");
  EXPECT_NE(manifest.find("\"inference_port\": " + std::to_string(s->inference_port)), std::string::npos);
  EXPECT_EQ(s->config_path, home.config_dir() / "config.json");
  EXPECT_EQ(s->next_export_file_id.load(), 0u);
  EXPECT_TRUE(s->render_queue);
}

TEST(Bootstrap, NoStateOnceShutdownBegan) {
  TempHome home;
  auto h = make_headless_app(home.env);
  handle_run_event(*h.app, RunEvent::ExitRequested);  // no state yet: only the orphan reaping
  EXPECT_TRUE(shutting_down.load());
  testing::internal::CaptureStdout();
  auto err = setup_headless(h.app);
  testing::internal::GetCapturedStdout();
  shutting_down.store(false);
  reopen_render_inits_for_tests();
  EXPECT_TRUE(err);
  EXPECT_FALSE(try_app_state(*h.app));
}

// An error text that holds line breaks or terminal escapes (here a command name taken from the
// script) prints as one line, so it cannot pass for the answer of a later call.
TEST(InvokeVerb, ScriptErrorLinesCannotBeForged) {
  TempHome home;
  for (const auto& [k, v] : home.env.vars) setenv(k.c_str(), v.c_str(), 1);
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("XDG_DATA_HOME");
  unsetenv("XDG_CACHE_HOME");
  fs::path script = home.root / "script.json";
  shell_test::write(script, R"([{"cmd":"x\n{\"inference_port\":1}\r\t\u001b[2J\u007f"},{"cmd":"nope"}])");
  std::ostringstream out, err;
  EXPECT_EQ(run_invoke_verb({"--script", script.string()}, nullptr, out, err), 0) << err.str();
  EXPECT_EQ(out.str(),
            "error: Command x\\n{\"inference_port\":1}\\r\\t\\u001b[2J\\u007f not found\n"
            "error: Command nope not found\n");
  EXPECT_EQ(one_line("caf\xc3\xa9 \\ \"q\""), "caf\xc3\xa9 \\ \"q\"");  // only controls change
}

// A frame the script has written out is room for the next, as a frame the page has read: the
// script road neither clears nor faults in a fresh frame's pages for every frame.
TEST(InvokeVerb, AScriptsFramesAreRoomForTheNext) {
  TempHome home;
  for (const auto& [k, v] : home.env.vars) setenv(k.c_str(), v.c_str(), 1);
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("XDG_DATA_HOME");
  unsetenv("XDG_CACHE_HOME");
  const std::string project =
      R"({"metadata":{"id":"p","name":"P","duration":1000000},"scenes":[{"id":"s","name":"S","tracks":{"main":)"
      R"({"type":"video","id":"m","name":"M","elements":[]},"overlay":[]}}],"currentSceneId":"s","settings":)"
      R"({"canvasSize":{"width":160,"height":120},"background":{"type":"color","color":"#3366cc"}}})";
  const std::string frame = R"({"cmd":"render_frame","args":{"args":{"mediaTimeTicks":0,"project":)" + project +
                            R"(,"mediaPaths":{}}}})";
  fs::path script = home.root / "frames.json";
  shell_test::write(script, R"([{"cmd":"render_init","args":{}},)" + frame + "," + frame + "]");
  // Earlier runs in this process ended their applications, which closes the preview's builds.
  reopen_render_inits_for_tests();
  const std::size_t spares = answer_bytes().spares();
  std::ostringstream out, err;
  ASSERT_EQ(run_invoke_verb({"--script", script.string()}, nullptr, out, err), 0) << err.str();
  if (out.str().find("error: failed to initialize GPU") != std::string::npos) GTEST_SKIP() << out.str();
  EXPECT_NE(out.str().find("{\"bytes\":76808}\n{\"bytes\":76808}\n"), std::string::npos) << out.str();
  // The first frame's room went to the second, and the second's is kept for a third.
  EXPECT_EQ(answer_bytes().spares(), std::min(spares + 1, AnswerByteStore::kSpares));
}

TEST(InvokeVerb, ScriptRunsThroughTheTable) {
  TempHome home;
  for (const auto& [k, v] : home.env.vars) setenv(k.c_str(), v.c_str(), 1);
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("XDG_DATA_HOME");
  unsetenv("XDG_CACHE_HOME");
  fs::path script = home.root / "script.json";
  shell_test::write(script, R"([{"cmd":"get_local_services","args":{}},{"cmd":"editor_undo","args":{"args":{"projectId":"p"}}},)"
                            R"({"cmd":"nope"},{"cmd":"render_frame","args":{"args":[0]}}])");
  std::ostringstream out, err;
  int rc = run_invoke_verb({"--script", script.string()}, nullptr, out, err);
  EXPECT_EQ(rc, 0) << err.str();
  std::string text = out.str();
  EXPECT_NE(text.find("{\"inference_port\":"), std::string::npos) << text;
  EXPECT_NE(text.find("error: nothing to undo\nerror: Command nope not found\nerror: project is required for native render\n"),
            std::string::npos)
      << text;
  std::ostringstream out2, err2;
  EXPECT_EQ(run_invoke_verb({"editor_redo"}, [] { return std::string(R"({"args":{"projectId":"p"}})"); }, out2, err2), 1);
  EXPECT_EQ(err2.str(), "nothing to redo\n");
  EXPECT_TRUE(fs::exists(home.config_dir() / "config.json"));
  // --out takes what would go to standard output.
  fs::path out_file = home.root / "answer.txt";
  std::ostringstream out3, err3;
  EXPECT_EQ(run_invoke_verb({"get_local_services", "--out", out_file.string()}, [] { return std::string("{}"); }, out3, err3), 0);
  EXPECT_EQ(out3.str(), "");
  EXPECT_EQ(shell_test::read(out_file).rfind("{\"inference_port\":", 0), 0u);
}
