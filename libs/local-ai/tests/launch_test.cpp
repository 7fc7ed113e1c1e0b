// The spawners and the launch threads against stand-in sidecars: command lines, environment,
// the early-exit check, the log sequences of each launch path, and one-child guarantees.
#include <gtest/gtest.h>
#include <signal.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "fixture.h"
#include "http-client/fake_server.h"
#include "json/parse.h"
#include "json/write.h"
#include "local-ai/child_record.h"
#include "local-ai/health.h"
#include "local-ai/launch.h"
#include "local-ai/reserved_ports.h"
#include "local-ai/server_token.h"
#include "local-ai/media_client.h"
#include "local-ai/shutdown.h"
#include "local-ai/server_token.h"
#include "local-ai/sidecar_launch.h"

using namespace local_ai;
using namespace std::chrono_literals;
namespace ts = local_ai::test_support;
namespace fs = std::filesystem;
using ts::Line;

namespace {
// The JSON files the stand-ins wrote with their argv, environment and pid.
std::vector<json::Value> recorded(const fs::path& prefix) {
  // A match is a file in the prefix's own directory whose name starts with the prefix and a dot,
  // so "argv" picks up "argv.123" but not "argv" itself. Names ending in ".tmp" are passed over
  // and never parsed. Directory order is unspecified, so callers may use element [0] only once
  // they have waited for the size to be exactly 1.
  std::vector<json::Value> out;
  for (auto& e : fs::directory_iterator(prefix.parent_path()))
    if (e.path().filename().string().rfind(prefix.filename().string() + ".", 0) == 0 &&
        e.path().extension() != ".tmp")
      out.push_back(json::Doc::parse(*ts::read_text(e.path()))->root().copy());
  return out;
}
// Polls every 10 ms, so the predicate runs many times and must be repeatable. The call after the
// loop gives one last look, which counts a condition that came true during the final sleep; with a
// limit of zero it is the only look.
bool wait_until(const std::function<bool()>& f, std::chrono::milliseconds limit = 10s) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (f()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return f();
}
}  // namespace

TEST(Spawn, InferenceCommandLineEnvironmentAndStartingLine) {
  ts::Fixture f;
  f.fast();
  fs::path rec = f.root / "argv";
  f.behaviour(R"({"record":")" + rec.string() + R"("})");
  for (const char* v : {"pelmora_workflow_lfm2_v5"}) {
    fs::create_directories(f.models / v / "adapters");
    ts::write_text(f.models / v / "adapters" / "adapters.safetensors", "");
  }
  // The tilde must arrive as typed: the check below expects "~/g", not an expanded home directory.
  f.env["GEMMA4_GGUF_DIR"] = "~/g";
  f.env["FFMPEG_PATH"] = "/opt/ff/ffmpeg";
  f.env["FFPROBE_PATH"] = "bad \xff";  // not text: only inherited
  auto s = f.services();
  auto child = spawn_inference_server(s);
  ASSERT_TRUE(child) << child.error();
  ASSERT_TRUE(wait_until([&] { return recorded(rec).size() == 1; }));
  json::Value r = recorded(rec)[0];
  std::string py = (f.scripts / ".venv/bin/python3").string(), script = (f.scripts / "inference_server.py").string();
  std::string port = std::to_string(f.inference_port);
  std::string adapter = (f.models / "pelmora_workflow_lfm2_v5/adapters").string();
  std::string vision = (f.models / "pelmora_vision_vl_lfm2/adapters").string();
  EXPECT_EQ(r["argv"], json::Value({script, "--port", port, "--host", "127.0.0.1", "--model-dir", f.models.string(),
                                      "--adapter", adapter, "--vision-adapter", vision}));
  EXPECT_EQ(r["env"]["GEMMA4_GGUF_DIR"], "~/g");
  // A secret of this start in the environment only (the command line is whole above).
  const std::string token = r["env"]["VORNELO_SERVER_TOKEN"].get<std::string>();
  // 64 lowercase hex digits carry 32 bytes.
  EXPECT_EQ(token.size(), 64u);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
  // The parent finds the token by port, and it must be the very value handed to the child, or the
  // two sides would disagree on it.
  EXPECT_EQ(server_token(f.inference_port), token);
  EXPECT_EQ(r["env"]["FFMPEG_PATH"], "/opt/ff/ffmpeg");
  // The process that wrote the record is the one the handle holds, so a signal sent through the
  // handle reaches the server itself and not some wrapper around it.
  EXPECT_EQ(r["pid"], child->pid());
  EXPECT_EQ(f.capture.lines().at(0),
            (Line{'o', "[zephrak] Starting Python server: " + py + " " + script + " --port " + port +
                           " --host 127.0.0.1 --model-dir " + f.models.string() + " --adapter " + adapter +
                           " --vision-adapter " + vision}));
  // The child is in the record while it runs.
  auto entries = ChildRecord(f.record).entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "inference_server.py");
  EXPECT_EQ(entries[0].child.pid, child->pid());
  EXPECT_EQ(entries[0].script, script);
  EXPECT_EQ(entries[0].owner, base::this_process());
  // Takes the handle by move, so child must not be used afterwards. The record entry has to be
  // gone by the time the call returns, which is why nothing is waited for here.
  terminate_child(std::move(child).value(), "inference server", s);
  EXPECT_TRUE(ChildRecord(f.record).entries().empty());
}

// The port is bound from its choice on: nothing else can take it, a connection is refused
// until the server runs, and the server serves on the very socket that was bound.
TEST(Spawn, TheServerGetsThePortThatWasHeld) {
  ts::Fixture f;
  f.fast();
  fs::path rec = f.root / "argv";
  f.behaviour(R"({"record":")" + rec.string() + R"("})");
  // Zero asks for whichever port is free; a result of zero is treated as failure.
  const std::uint16_t port = reserve_loopback_port(0);
  ASSERT_NE(port, 0);
  // One descriptor serves both checks: a failed bind leaves the socket unbound but still usable
  // for the connect. errno is read directly after each call, before another call can overwrite it.
  int other = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_NE(::bind(other, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  EXPECT_EQ(errno, EADDRINUSE);
  // Refused rather than accepted or left hanging, because the reserved socket is bound but not yet
  // listening.
  EXPECT_NE(::connect(other, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  EXPECT_EQ(errno, ECONNREFUSED);
  ::close(other);
  f.media_port = port;
  auto s = f.services();
  auto child = spawn_media_server(s);
  ASSERT_TRUE(child) << child.error();
  ASSERT_TRUE(wait_until([&] { return recorded(rec).size() == 1; }));
  // Descriptor 3 is the first after stdin, stdout and stderr. The held socket is passed under that
  // number, and the variable tells the server to use it instead of binding the port again, which
  // would fail as the bind above did.
  EXPECT_EQ(recorded(rec)[0]["env"]["VORNELO_LISTEN_FD"], "3");
  EXPECT_TRUE(f.capture.wait_for("[media] listening on 127.0.0.1:" + std::to_string(port)));
  // Asked only after the listening line has been seen, so the probe does not race the server's
  // start.
  EXPECT_TRUE(probe_media_health(port, std::chrono::seconds(5)));
  terminate_child(std::move(child).value(), "media server", s);
}

TEST(Spawn, NonUtf8PathsReachTheChildRaw) {
  ts::Fixture f;
  f.fast();
  // The literal is split because a hex escape takes every hex digit that follows: in "\xffels" the
  // "e" would become part of the escape.
  fs::path odd = f.root / "mod\xff" "els";
  fs::create_directories(odd);
  fs::path rec = f.root / "argv";
  f.behaviour(R"({"record":")" + rec.string() + R"("})");
  fs::path models = odd;
  // Built by hand because the model directory differs from the fixture's; everything else is still
  // the fixture's own.
  Services s{f.env, models, f.inference_port, f.media_port, f.inference_child, f.media_child, f.image_child,
             {}, {}, f.shutting_down, f.support};
  auto child = spawn_inference_server(s);
  ASSERT_TRUE(child) << child.error();
  // A log line has to be valid UTF-8, so the byte FF shows up there as U+FFFD, which is EF BF BD.
  // Only the log is altered; the argument itself is checked below.
  EXPECT_NE(f.capture.lines().at(0).text.find("mod\xEF\xBF\xBD" "els"), std::string::npos);
  ASSERT_TRUE(wait_until([&] { return recorded(rec).size() == 1; }));
  // The argument arrived with its raw bytes.
  std::string hex = recorded(rec)[0]["argv_hex"][6].get<std::string>();
  // Index 6 is the value after --model-dir: script, --port, port, --host, address, --model-dir,
  // path. The hex reads "mod" (6d6f64), ff, "els" (656c73), so the byte was neither replaced nor
  // dropped.
  EXPECT_NE(hex.find("6d6f64ff656c73"), std::string::npos) << hex;
  terminate_child(std::move(child).value(), "inference server", s);
}

TEST(Spawn, EarlyExitAndMissingInterpreter) {
  ts::Fixture f;
  f.fast();
  f.behaviour(R"({"exit":2,"print":"this must not be forwarded"})");
  f.support.timings.early_exit_check = ts::kExitSeenWithin;
  auto s = f.services();
  auto r = spawn_inference_server(s);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Python server exited immediately: exit status: 2");
  // Absence cannot be waited for, so a fixed pause gives a stray forwarder time to show the line
  // before the count is taken.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(f.capture.count("must not"), 0u);
  EXPECT_TRUE(ChildRecord(f.record).entries().empty());

  fs::remove(f.scripts / ".venv/bin/python3");
  // The same services found an interpreter a moment ago, so the lookup is made at each spawn and
  // not remembered. Both spawners must give the same text.
  auto none = spawn_inference_server(s);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "Python 3 not found. Please install Python 3.14 or later.");
  EXPECT_EQ(none.error().size(), 56u);
  auto media = spawn_media_server(s);
  ASSERT_FALSE(media);
  EXPECT_EQ(media.error(), "Python 3 not found. Please install Python 3.14 or later.");
}

TEST(Spawn, InterpreterAndScriptsDirectoryOrder) {
  ts::Fixture f(false);
  fs::path bin = f.root / "bin";
  fs::create_directories(bin);
  // Stand-ins that answer the module probe as a Python would, or fail.
  auto tool = [&](const char* name, const std::string& answer, int code = 0) {
    ts::write_text(bin / name, "#!/bin/sh\necho '" + answer + "'\nexit " + std::to_string(code) + "\n");
    fs::permissions(bin / name, fs::perms::owner_all);
  };
  // PATH is this one directory, which keeps the Pythons installed on the machine out of the
  // result.
  EnvVars env{{"PATH", bin.string()}};
  ScriptLocations at;
  at.override_dir = f.scripts;
  EXPECT_EQ(find_python(at, env), (f.scripts / ".venv/bin/python3").string());  // chosen first
  fs::remove(f.scripts / ".venv/bin/python3");
  // The directory on PATH is still empty, so nothing is found. From here the tools are added in
  // rising order of preference: python, python3, python3.14.
  EXPECT_EQ(find_python(at, env), std::nullopt);
  tool("python", "ok");
  EXPECT_EQ(find_python(at, env), "python");
  tool("python3", "ok");
  // It prints the right answer but exits with 1; both the answer and the exit status have to be
  // good.
  tool("python3.14", "ok", 1);  // passed over
  EXPECT_EQ(find_python(at, env), "python3");
  tool("python3.14", "ok");
  EXPECT_EQ(find_python(at, env), "python3.14");
  tool("python3.14", "Python 3.14.0");  // answers, but not the probe: not a Python that ran it
  EXPECT_EQ(find_python(at, env), "python3");
  tool("python3", "missing uvicorn");  // runs, lacks a module: the next that has them all
  EXPECT_EQ(find_python(at, env), "python");
  tool("python", "missing fastapi");
  // At this point python3.14 gives no valid answer, python3 lacks uvicorn and python lacks
  // fastapi. With no complete candidate, the first that ran the probe is kept together with its
  // own missing module, hence python3 and uvicorn rather than python and fastapi.
  auto none = find_server_python(at, env);
  EXPECT_EQ(none.interpreter, "python3");  // still the installer's, which can install them
  EXPECT_EQ(none.missing_module, "uvicorn");

  // Scripts directory: override, source tree, ../Resources, ../share/vornelo, the executable's own; with none
  // present the executable's own, untested, never the working directory.
  ScriptLocations c;
  // The directories below are created from the lowest rank to the highest, so each new one has to
  // win over all those already there. Creating them in the opposite order would prove nothing
  // about precedence.
  c.exe_dir = f.root / "opt/app/bin";
  EXPECT_EQ(sidecar_scripts_dir(c), f.root / "opt/app/bin/python");
  fs::create_directories(f.root / "opt/app/bin/python");
  EXPECT_EQ(sidecar_scripts_dir(c), f.root / "opt/app/bin/python");
  fs::create_directories(f.root / "opt/app/share/vornelo/python");
  EXPECT_EQ(sidecar_scripts_dir(c), f.root / "opt/app/share/vornelo/python");
  fs::create_directories(f.root / "opt/app/Resources/python");
  EXPECT_EQ(sidecar_scripts_dir(c), f.root / "opt/app/Resources/python");
  c.source_dir = f.root / "src";
  fs::create_directories(f.root / "src/python");
  EXPECT_EQ(sidecar_scripts_dir(c), f.root / "src/python");
  // The override is used exactly as given, while source_dir gets "python" appended.
  c.override_dir = f.scripts;
  EXPECT_EQ(sidecar_scripts_dir(c), f.scripts);

  EnvVars child{{"KEEP", "1"}};
  // What the child already has is kept. PATH and VORNELO_BIN_DIR are copied, FFPROBE_PATH is
  // dropped because its value is not text, and OTHER is dropped because it is not one of the
  // variables passed on.
  pass_tool_environment(child, {{"PATH", "/p"}, {"VORNELO_BIN_DIR", "/b"}, {"FFPROBE_PATH", "\xff"}, {"OTHER", "x"}});
  EXPECT_EQ(child, (EnvVars{{"KEEP", "1"}, {"PATH", "/p"}, {"VORNELO_BIN_DIR", "/b"}}));
}

TEST(Spawn, MediaServerEnvironmentAndMissingScript) {
  ts::Fixture f;
  fs::path rec = f.root / "argv";
  f.behaviour(R"({"record":")" + rec.string() + R"("})");
  auto s = f.services();
  auto child = spawn_media_server(s);
  ASSERT_TRUE(child) << child.error();
  ASSERT_TRUE(wait_until([&] { return recorded(rec).size() == 1; }));
  json::Value r = recorded(rec)[0];
  // Unlike the inference server, this one gets no model directory on its command line; its model
  // paths travel in the environment, as the next checks show.
  EXPECT_EQ(r["argv"], json::Value({(f.scripts / "media_server.py").string(), "--port",
                                      std::to_string(f.media_port), "--host", "127.0.0.1"}));
  EXPECT_EQ(r["env"]["ACE_STEP_MODEL_DIR"], (f.models / "ace-step").string());
  EXPECT_EQ(r["env"]["REAL_ESRGAN_MODEL_DIR"], (f.models / "real-esrgan").string());
  EXPECT_EQ(server_token(f.media_port), r["env"]["VORNELO_SERVER_TOKEN"].get<std::string>());
  EXPECT_TRUE(f.capture.wait_for("[media] listening on 127.0.0.1:" + std::to_string(f.media_port)));
  // The inference spawner logs a "Starting" line of its own; this one stays silent and leaves the
  // reporting to its caller.
  EXPECT_TRUE(f.capture.without_forwarded().empty());  // no line of its own
  terminate_child(std::move(child).value(), "media server", s);

  // A missing script still gives a child, which exits on its own.
  fs::remove(f.scripts / "media_server.py");
  // The spawn succeeds although the child is about to fail: the exit shows only when the handle is
  // waited on. The inference spawner reports the same kind of exit as an error.
  auto gone = spawn_media_server(s);
  ASSERT_TRUE(gone);
  EXPECT_EQ(ts::ended(*gone).code, 2);
}

// One launch and what it must leave behind. An empty behaviour selects the fake server, and only
// then do fake_status and fake_loaded matter.
struct LaunchCase {
  const char* name;
  std::string behaviour;  // of the stand-in; empty: a server already answers (fake)
  int fake_status = 0;
  bool fake_loaded = false;
  std::vector<std::string> want;  // the program's own lines, "o:" / "e:" prefixed; {p} = port
  bool ready = false;
  // Cases that never become ready lower this to 12, or they would sit through all 150 probes.
  int attempts = 150;  // of the readiness wait
};

TEST(Launch, InferenceLaunchSequences) {
  LaunchCase cases[] = {
      {"reuse loaded", "", 200, true,
       {"o:[zephrak] Reusing inference server already on port {p}", "o:[zephrak] Local AI models loaded"}, true},
      {"reuse not loaded", "", 200, false, {"o:[zephrak] Reusing inference server already on port {p}"}, false},
      // The stand-in answers only requests that carry the token of its start.
      {"spawn, loaded on the third probe", R"({"loaded_after_probes":3,"require_token":true})", 0, false,
       {"o:[zephrak] Starting Python server:", "o:[zephrak] Inference server started on port {p}",
        "o:[zephrak] Local AI models loaded"},
       true},
      {"spawn, never loaded", R"({"loaded_after_probes":0})", 0, false,
       {"o:[zephrak] Starting Python server:", "o:[zephrak] Inference server started on port {p}"}, false, 12},
      {"503 with a loaded body", R"({"loaded_after_probes":1,"health_status":503})", 0, false,
       {"o:[zephrak] Starting Python server:", "o:[zephrak] Inference server started on port {p}"}, false, 12},
      {"exits at once", R"({"exit":2})", 0, false,
       {"o:[zephrak] Starting Python server:",
        "e:[zephrak] Failed to start inference server: Python server exited immediately: exit status: 2"},
       false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    ts::Fixture f;
    f.fast();
    f.support.timings.readiness_attempts = c.attempts;
    // Cases are told apart by the word "exit" in their JSON, here and again where a held child is
    // expected. A new case that contains the word for another reason would be treated as one that
    // exits at once.
    if (c.behaviour.find("exit") != std::string::npos) f.support.timings.early_exit_check = ts::kExitSeenWithin;
    // Without the model files the launch stops before it probes or spawns anything, and no case
    // would get as far as its own lines.
    f.model_files();
    std::optional<http::testing::FakeServer> fake;
    if (c.behaviour.empty()) {
      fake.emplace();
      // The launch has to look at the fake's port to find a server already there.
      f.inference_port = static_cast<std::uint16_t>(fake->port());
      fake->on("/health", http::testing::Reply{c.fake_status, {},
                                               std::string(R"({"status":"ok","text_model_loaded":)") +
                                                   (c.fake_loaded ? "true" : "false") + R"(,"vision_model_loaded":false})"});
    } else {
      f.behaviour(c.behaviour);
    }
    auto s = f.services();
    // Returns only after the readiness wait has ended, so the log and the ready flag can be
    // checked at once without polling.
    start_inference_server_at_launch(s);
    std::vector<std::string> got;
    // The child's own output arrives at times that vary, so it is filtered out to leave a fixed
    // sequence.
    for (auto& l : f.capture.without_forwarded()) got.push_back(std::string(1, l.stream) + ":" + l.text);
    // Must stop the test on a mismatch, because the loop below indexes want by the positions in
    // got.
    ASSERT_EQ(got.size(), c.want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      std::string w = c.want[i];
      if (auto at = w.find("{p}"); at != std::string::npos) w.replace(at, 3, std::to_string(f.inference_port));
      EXPECT_EQ(got[i].substr(0, w.size()), w);
      // Only the "Starting" line may run on past the wanted text, since it ends in a command line
      // full of temporary paths. The others must match to the last character, so the prefix check
      // alone is not enough for them.
      if (w.find("Starting") == std::string::npos) {
        EXPECT_EQ(got[i], w);
      }
    }
    EXPECT_EQ(f.ready.load(), c.ready);
    bool spawned = !c.behaviour.empty() && c.behaviour.find("exit") == std::string::npos;
    // The child slot is shared with the launch and shutdown paths and is read only under its
    // mutex.
    std::lock_guard<std::mutex> hold(f.inference_child.mutex);
    EXPECT_EQ(f.inference_child.entry.has_value(), spawned);
    if (spawned) {
      // The forwarded line of a child that a busy machine may still be starting.
      EXPECT_TRUE(f.capture.wait_for("[inference] listening on 127.0.0.1:", 60s));
    }
  }
}

TEST(Launch, IncompleteTextModelProbesNothing) {
  ts::Fixture f;
  http::testing::FakeServer fake;
  // A server does listen on the port, so a launch that probed would have been answered and seen in
  // the fake's request list. The model files are deliberately not created.
  f.inference_port = static_cast<std::uint16_t>(fake.port());
  auto s = f.services();
  start_inference_server_at_launch(s);
  auto lines = f.capture.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], (Line{'e', "[zephrak] Gemma 4 E2B v11 not fully installed at " + f.models.string() +
                                     ". User will be prompted."}));
  EXPECT_EQ(lines[1].text.rfind("[zephrak] Gemma 4 E2B v11 not ready under ", 0), 0u);
  EXPECT_EQ(fake.seen().size(), 0u);
}

TEST(Launch, ShutdownDuringTheSpawnStopsTheChild) {
  ts::Fixture f;
  f.fast();
  f.model_files();
  f.behaviour("{}");
  auto s = f.services();
  // Needs its own thread because the launch blocks through the early-exit check and the readiness
  // wait, while the shutdown has to arrive in the middle.
  std::thread launch([&] { start_inference_server_at_launch(s); });
  ASSERT_TRUE(f.capture.wait_for("Starting Python server"));
  // The shutdown path runs while the launch is in its early-exit check.
  f.shutting_down = true;
  LlamaReapInput none;
  none.log = Log{};
  // The flag is set before this call, so the launch can see the shutdown and give up its readiness
  // wait, which lets the join below finish.
  stop_sidecars(s, none);
  launch.join();
  auto own = f.capture.without_forwarded();
  ASSERT_GE(own.size(), 3u);
  // After "Starting" at index 0 come "started" and then "Shutting down". That order shows the stop
  // lets a start in progress hand over its child first; otherwise it would find an empty slot and
  // the child would outlive the program.
  EXPECT_EQ(own[1].text, "[zephrak] Inference server started on port " + std::to_string(f.inference_port));
  EXPECT_EQ(own[2].text, "[zephrak] Shutting down inference server (SIGTERM)...");
  std::lock_guard<std::mutex> hold(f.inference_child.mutex);
  EXPECT_FALSE(f.inference_child.entry);
  EXPECT_TRUE(ChildRecord(f.record).entries().empty());
}

TEST(Launch, ConcurrentInferenceStartsGiveOneChild) {
  ts::Fixture f;
  f.fast();
  f.behaviour("{}");
  auto s = f.services();
  std::vector<std::thread> ts_;
  // Sized before the threads start, so each one writes only its own element and the vector never
  // reallocates under them.
  std::vector<StartOutcome> outs(6);
  for (int i = 0; i < 6; ++i) ts_.emplace_back([&, i] { outs[i] = start_inference_once(s); });
  for (auto& t : ts_) t.join();
  int started = 0;
  for (auto& o : outs) {
    EXPECT_NE(o.kind, StartOutcome::Kind::Failed);
    // Adds 1 only for the caller that did the start itself. The other five either joined that
    // start, which sets joined, or came later and found the child running, so the sum must be
    // exactly 1 however the threads interleave.
    started += o.kind == StartOutcome::Kind::Started && !o.joined;
  }
  EXPECT_EQ(started, 1);
  EXPECT_EQ(f.capture.count("Starting Python server"), 1u);
  // A later start finds the running child and leaves it.
  EXPECT_EQ(start_inference_once(s).kind, StartOutcome::Kind::AlreadyRunning);
  // An exited child is collected and replaced.
  pid_t first;
  {
    // The block releases the mutex before the next start, which needs the same slot to replace the
    // child.
    std::lock_guard<std::mutex> hold(f.inference_child.mutex);
    first = f.inference_child.entry->child.pid();
    f.inference_child.entry->child.kill(SIGKILL);
  }
  // kill returns before the process has ended; the pause lets the exit happen, so the next start
  // finds a dead child rather than a running one.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(start_inference_once(s).kind, StartOutcome::Kind::Started);
  std::lock_guard<std::mutex> hold(f.inference_child.mutex);
  EXPECT_NE(f.inference_child.entry->child.pid(), first);
  // One entry, not two: the killed child's entry went when it was replaced.
  EXPECT_EQ(ChildRecord(f.record).entries().size(), 1u);
}

TEST(Launch, MediaLaunchReuseOrStart) {
  {
    ts::Fixture f;
    http::testing::FakeServer fake;
    // A 204 with no body is enough for reuse, so the media check goes by the status and needs no
    // JSON, unlike the text-model check.
    fake.on("/health", http::testing::Reply{204, {}, ""});
    f.media_port = static_cast<std::uint16_t>(fake.port());
    auto s = f.services();
    start_media_server_at_launch(s);
    // No child was spawned, so there is no forwarded output and the unfiltered log can be compared
    // whole.
    EXPECT_EQ(f.capture.lines(),
              (std::vector<Line>{{'o', "[zephrak] Reusing media server already on port " + std::to_string(f.media_port)}}));
  }
  {
    ts::Fixture f;
    f.behaviour("{}");
    auto s = f.services();
    start_media_server_at_launch(s);
    EXPECT_EQ(f.capture.without_forwarded(),
              (std::vector<Line>{{'o', "[zephrak] Media server started on port " + std::to_string(f.media_port)}}));
    std::lock_guard<std::mutex> hold(f.media_child.mutex);
    EXPECT_TRUE(f.media_child.entry);
  }
  {
    ts::Fixture f;
    fs::remove(f.scripts / ".venv/bin/python3");
    auto s = f.services();
    // A failed spawn does not escape the launch; it ends as a single line on the error stream.
    start_media_server_at_launch(s);
    EXPECT_EQ(f.capture.lines(),
              (std::vector<Line>{{'e', "[zephrak] Failed to start media server: Python 3 not found. Please install "
                                       "Python 3.14 or later."}}));
  }
}

// The real cadence: the pause comes before each probe, so the third probe lands about 6 s in.
TEST(Launch, ReadinessWaitKeepsItsCadence) {
  http::testing::FakeServer fake;
  std::string no = R"({"status":"ok","text_model_loaded":false,"vision_model_loaded":false})";
  std::string yes = R"({"status":"ok","text_model_loaded":true,"vision_model_loaded":false})";
  fake.on_sequence("/health", {{200, {}, no}, {200, {}, no}, {200, {}, yes}});
  // Default timings on purpose: the shortened ones used elsewhere would leave no real cadence to
  // measure.
  Timings t;
  ts::Capture cap;
  std::atomic<bool> ready{false}, stop{false};
  // Taken before the call so that the pause ahead of the first probe counts too: three pauses of 2
  // s make the 6 s.
  auto start = std::chrono::steady_clock::now();
  wait_for_text_model(static_cast<std::uint16_t>(fake.port()), [&] { ready = true; }, t, cap.log(), stop);
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_TRUE(ready);
  // A pause never ends early, so the cadence is exact from below; a busy machine only adds to each
  // pause, so from above the bound is a margin for it, still short of a doubled pause's cadence.
  EXPECT_GE(secs, 6.0);
  EXPECT_LT(secs, 6.0 + 6.0);
  auto seen = fake.seen();
  ASSERT_EQ(seen.size(), 3u);
  // Three probes give two gaps. The lower bound sits slightly under 2 s because the times are
  // taken where requests arrive, which can shift a little; the upper one stays under the 4 s of a
  // doubled pause.
  for (std::size_t i = 1; i < seen.size(); ++i) {
    double gap = std::chrono::duration<double>(seen[i].at - seen[i - 1].at).count();
    EXPECT_GE(gap, 1.95) << i;
    EXPECT_LT(gap, 3.9) << i;
  }
  EXPECT_EQ(cap.lines(), (std::vector<Line>{{'o', "[zephrak] Local AI models loaded"}}));
}

TEST(Interpreter, ProbeAnswersAndTheChoice) {
  // "ok" reads as an answer with no missing module. That differs from no answer at all, which
  // means the candidate did not run the probe.
  EXPECT_EQ(read_probe_answer("ok\n"), ProbeAnswer{});
  EXPECT_EQ(read_probe_answer("missing h11\n")->missing_module, "h11");
  // "missing os" has the right shape but is refused, while "missing h11" is accepted: the name has
  // to be a module the probe asks about.
  for (const char* other : {"", "Python 3.11.2", "missing", "missing os", "ok ok"})
    EXPECT_FALSE(read_probe_answer(other)) << other;

  const std::vector<std::string> c = {"/opt/python3", "/usr/bin/python3", "python3"};
  ProbeAnswer ok, lacks{"fastapi"};
  struct Case {
    // answers[i] belongs to the candidate c[i], and an empty optional means it gave no valid
    // answer. The list may be shorter than c, as in the first case, where one good answer settles
    // the choice.
    std::vector<std::optional<ProbeAnswer>> answers;
    std::optional<std::string> interpreter;
    std::optional<std::string> missing;
  } cases[] = {
      {{ok}, "/opt/python3", {}},
      {{std::nullopt, ok}, "/usr/bin/python3", {}},
      {{lacks, std::nullopt, ok}, "python3", {}},
      {{std::nullopt, lacks, ProbeAnswer{"anyio"}}, "/usr/bin/python3", "fastapi"},
      {{std::nullopt, std::nullopt, std::nullopt}, std::nullopt, {}},
      {{}, std::nullopt, {}},
  };
  for (const auto& k : cases) {
    // A complete candidate wins even behind an incomplete one, as in the third case. In the fourth
    // none is complete, so the first that answered, at index 1, is taken with its own "fastapi";
    // the later "anyio" is ignored.
    auto got = choose_python(c, k.answers);
    EXPECT_EQ(got.interpreter, k.interpreter);
    EXPECT_EQ(got.missing_module, k.missing);
  }
  PythonChoice lacking{"/usr/bin/python3", "uvicorn"};
  EXPECT_EQ(missing_module_text(lacking),
            "Python module 'uvicorn' not found: /usr/bin/python3 cannot import it, nor can any other Python "
            "found. Install it with: sudo apt install python3-uvicorn");
  EXPECT_EQ(missing_module_text(PythonChoice{}), kPythonNotFound);
}

// A developer's machine: the first python3 on PATH is another install without the servers'
// modules (here the system's own, started without its site packages).
TEST(Interpreter, TheSystemsPythonComesBeforeAnotherFirstOnPath) {
  if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3";
  ts::Fixture f;
  f.fast();
  // The scripts directory's own interpreter would be chosen first and hide the order under test.
  fs::remove(f.scripts / ".venv/bin/python3");
  fs::path shim = f.root / "shims";
  fs::create_directories(shim);
  // -S keeps site-packages off the module path, so this Python runs the probe but finds none of
  // the packaged modules. The absolute path stops the shim from calling itself, as it is the first
  // python3 on PATH.
  ts::write_text(shim / "python3", "#!/bin/sh\nexec /usr/bin/python3 -S \"$@\"\n");
  fs::permissions(shim / "python3", fs::perms::owner_all);
  f.env["PATH"] = shim.string() + ":/usr/bin:/bin";

  f.support.scripts.system_python = "/usr/bin/python3";
  auto s = f.services();
  EXPECT_EQ(find_python(f.support.scripts, f.env), "/usr/bin/python3");
  // Starts only if /usr/bin/python3 can import the servers' modules; the skip above checks just
  // that the file exists.
  auto started = spawn_media_server(s);
  ASSERT_TRUE(started) << started.error();  // the handle ends it

  // Without it, nothing found has the modules: the launch says which one and where it is packaged.
  f.support.scripts.system_python.reset();
  auto choice = find_server_python(f.support.scripts, f.env);
  // The candidate is the bare name, which PATH resolves to the shim. /usr/bin comes later on the
  // same PATH, so its python3 is never reached this way.
  EXPECT_EQ(choice.interpreter, "python3");
  EXPECT_EQ(choice.missing_module, "fastapi");
  std::string expected = "Python module 'fastapi' not found: python3 cannot import it, nor can any other Python "
                         "found. Install it with: sudo apt install python3-fastapi";
  // These services were made before system_python was reset, yet the spawn must already fail: they
  // refer to the fixture's support settings and hold no copy.
  auto inference = spawn_inference_server(s);
  ASSERT_FALSE(inference);
  EXPECT_EQ(inference.error(), expected);
  auto media = spawn_media_server(s);
  ASSERT_FALSE(media);
  EXPECT_EQ(media.error(), expected);
}
