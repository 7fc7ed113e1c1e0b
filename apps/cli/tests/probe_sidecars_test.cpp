// vornelo-cli as a program: it starts the stand-in sidecars the way the editor does, stops them
// at its end, and at its next start reaps only what a killed instance of it left.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <thread>

#include "local-ai/child_record.h"
#include "local-ai/env_vars.h"
#include "process/process.h"
#include "test-support/temp_dir.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {
// Holds a loopback port while it lives (when it can), so that programs of tests running at the
// same time never race for the preferred ports: each gets one the system assigns.
struct PortHold {
  int fd = -1;
  explicit PortHold(std::uint16_t port) {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 1) != 0) {
      ::close(fd);
      fd = -1;
    }
  }
  ~PortHold() {
    if (fd >= 0) ::close(fd);
  }
};

struct Sandbox {
  fs::path root, scripts, gguf, run;
  local_ai::EnvVars env;
  PortHold inference_hold{8342}, media_hold{8344};
  Sandbox() {
    root = test_support::make_temp_dir("vornelo-probe");
    scripts = root / "sidecars";
    gguf = root / "gguf";
    run = root / "run";
    fs::create_directories(scripts / ".venv/bin");
    fs::create_directories(gguf);
    fs::create_directories(run);
    fs::permissions(run, fs::perms::owner_all);
    fs::create_directories(root / "home");
    fs::create_directories(root / "empty-bin");
    fs::create_symlink("/usr/bin/python3", scripts / ".venv/bin/python3");
    fs::copy_file(STAND_IN_SIDECAR, scripts / "inference_server.py");
    fs::copy_file(STAND_IN_SIDECAR, scripts / "media_server.py");
    for (const char* f : {"gemma-4-E2B-it-UD-Q4_K_XL.gguf", "mmproj-F16.gguf", "gemma-v11-lora.gguf"})
      std::ofstream(gguf / f).flush();
    env = {{"HOME", (root / "home").string()},
           {"XDG_RUNTIME_DIR", run.string()},
           {"PATH", (root / "empty-bin").string()},
           {"GEMMA4_GGUF_DIR", gguf.string()},
           {"VORNELO_SIDECAR_DIR", scripts.string()}};
  }
  ~Sandbox() { test_support::remove_temp_dir(root); }
  void behaviour(const std::string& text) { std::ofstream(scripts / "behaviour.json") << text; }
  fs::path script(const std::string& json) {
    fs::path p = root / ("s" + std::to_string(counter++) + ".json");
    std::ofstream(p) << json;
    return p;
  }
  int counter = 0;
};

struct CliRun {
  process::Child child;
  int out = -1, err = -1;
  // Reads both streams to their end and waits.
  std::pair<std::string, std::string> finish() {
    std::string o, e;
    std::thread t([&] { e = drain(err); });
    o = drain(out);
    t.join();
    int wait_error = 0;
    child.wait(wait_error);
    return {o, e};
  }
  static std::string drain(int fd) {
    std::string s;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    return s;
  }
};

// The probe with args, its standard input empty or read from input.
CliRun cli(const Sandbox& box, std::vector<std::string> args, const fs::path& input = {}) {
  process::SpawnOptions o;
  o.program = VORNELO_CLI;
  o.args = std::move(args);
  if (!input.empty()) {
    o.args.insert(o.args.begin(), {"-c", "f=$1; shift; exec \"$0\" \"$@\" < \"$f\"", VORNELO_CLI, input.string()});
    o.program = "/bin/sh";
  }
  o.env = local_ai::env_entries(box.env);
  o.out = process::Stdio::Pipe;
  o.err = process::Stdio::Pipe;
  int err = 0;
  auto c = process::Child::spawn(o, err);
  EXPECT_TRUE(c) << process::os_error_text(err);
  const int out_fd = c->take_stdout(), err_fd = c->take_stderr();
  return CliRun{std::move(*c), out_fd, err_fd};
}

// Reads err until a line holding needle arrives (the rest keeps flowing into a buffer).
bool wait_line(int fd, std::string& seen, const std::string& needle, std::chrono::seconds limit = 20s) {
  auto until = std::chrono::steady_clock::now() + limit;
  char buf[4096];
  while (seen.find(needle) == std::string::npos && std::chrono::steady_clock::now() < until) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    seen.append(buf, static_cast<std::size_t>(n));
  }
  return seen.find(needle) != std::string::npos;
}

std::vector<local_ai::RecordEntry> record(const Sandbox& box) {
  return local_ai::ChildRecord(box.run / "zephrak" / "children.json").entries();
}

bool alive(pid_t pid) { return ::kill(pid, 0) == 0; }

// Ended, or a zombie that whoever adopted it has not reaped yet.
bool ended(const local_ai::ProcessId& id) {
  if (!base::still_running(id)) return true;
  std::ifstream stat("/proc/" + std::to_string(id.pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}
}  // namespace

TEST(ProbeSidecars, ScriptRunShowsTheLaunchAndEndsWithTheStop) {
  Sandbox box;
  box.behaviour(R"({"inference_server.py":{"loaded_after_probes":1,"stderr":["warming up"],
                   "stdout_hex":["637266207374796c650d0a"]}})");
  // The script goes on once the test has seen the models loaded, however long a busy machine
  // takes to start the server: it waits for an image model, which the test then puts in place.
  auto s = box.script(R"([{"repeat":{"cmd":"get_image_gen_capability","args":{}},"until":{"models_installed":[true]},)"
                      R"("everyMs":50,"timeoutMs":120000},{"cmd":"get_local_services","args":{}}])");
  CliRun run = cli(box, {"invoke", "--script", s.string()});
  std::string early;
  const bool loaded = wait_line(run.err, early, "[zephrak] Local AI models loaded\n", 120s);
  const fs::path image_models = box.root / "home/.local/share/com.vornelo.desktop/models/flux-klein-gguf";
  fs::create_directories(image_models);
  for (const char* name : {"flux-2-klein-4b-Q4_0.gguf", "qwen_3_4b_Q4_0.gguf"}) std::ofstream(image_models / name) << "x";
  auto [out, rest] = run.finish();
  const std::string err = early + rest;
  ASSERT_TRUE(loaded) << err;
  // The answers are the only lines on standard output, the services' last.
  ASSERT_EQ(std::count(out.begin(), out.end(), '\n'), 2) << out;
  ASSERT_NE(out.find("\"models_installed\":true"), std::string::npos) << out;
  auto port_at = out.find("\"inference_port\":");
  ASSERT_NE(port_at, std::string::npos) << out;
  std::string port = std::to_string(std::stoi(out.substr(port_at + 17)));
  std::string py = (box.scripts / ".venv/bin/python3").string();
  std::string script = (box.scripts / "inference_server.py").string();
  std::string models = (box.root / "home/.local/share/com.vornelo.desktop/models").string();
  std::string want_start = "[zephrak] Starting Python server: " + py + " " + script + " --port " + port +
                           " --host 127.0.0.1 --model-dir " + models + " --adapter " + models +
                           "/pelmora_workflow_lfm2/adapters --vision-adapter " + models + "/pelmora_vision_vl_lfm2/adapters\n";
  EXPECT_NE(err.find(want_start), std::string::npos) << err;
  EXPECT_NE(err.find("[inference] crf style\n"), std::string::npos) << err;
  EXPECT_NE(err.find("[inference] warming up\n"), std::string::npos) << err;
  EXPECT_NE(err.find("[zephrak] Inference server started on port " + port + "\n"), std::string::npos) << err;
  EXPECT_NE(err.find("[zephrak] Local AI models loaded\n"), std::string::npos) << err;
  EXPECT_NE(err.find("[zephrak] Media server not started at launch"), std::string::npos) << err;
  auto stop = err.find("[zephrak] Shutting down inference server (SIGTERM)...\n");
  ASSERT_NE(stop, std::string::npos) << err;
  EXPECT_GT(stop, err.find("Local AI models loaded"));
  // The stop does not wait out its grace period: the server ended on the signal, and was not
  // killed at the end of it (a time would say more about the machine than about the stop).
  EXPECT_EQ(err.find("did not exit within 3s"), std::string::npos);
  EXPECT_TRUE(record(box).empty());
}

// A media server started on demand by a command is the probe's own child too: stopped at the end.
TEST(ProbeSidecars, OnDemandMediaServerIsStoppedAtTheEnd) {
  Sandbox box;
  box.behaviour(R"({"media_server.py":{"require_token":true,"posts":{"/canvas-animate":{"status":200,"body":"MP4"}}}})");
  auto s = box.script(R"([{"cmd":"generate_canvas_animate","args":{"preset":"title","width":16,"height":16,)"
                      R"("durationSeconds":1,"layers":[]}}])");
  auto [out, err] = cli(box, {"invoke", "--script", s.string()}).finish();
  EXPECT_EQ(out, "{\"data\":\"TVA0\",\"content_type\":\"video/mp4\"}\n") << err;
  auto started = err.find("[zephrak] Media server started on demand (port ");
  auto stop = err.find("[zephrak] Shutting down media server (SIGTERM)...\n");
  ASSERT_NE(started, std::string::npos) << err;
  ASSERT_NE(stop, std::string::npos) << err;
  EXPECT_LT(started, stop);
  EXPECT_TRUE(record(box).empty());
}

// A call that fails after it started the media server: the server's stop at the end writes
// its lines, and the error text still comes last.
TEST(ProbeSidecars, TheErrorLineIsTheLastLine) {
  Sandbox box;
  box.behaviour(R"({"media_server.py":{"posts":{"/canvas-animate":{"status":500,"body":"boom"}}}})");
  std::ofstream(box.root / "args.json") << R"({"preset":"title","width":16,"height":16,"durationSeconds":1,"layers":[]})";
  auto [out, err] = cli(box, {"invoke", "generate_canvas_animate"}, box.root / "args.json").finish();
  EXPECT_EQ(out, "");
  ASSERT_NE(err.find("[zephrak] Shutting down media server (SIGTERM)...\n"), std::string::npos) << err;
  ASSERT_FALSE(err.empty());
  ASSERT_EQ(err.back(), '\n');
  const std::size_t last_line = err.rfind('\n', err.size() - 2) + 1;
  const std::string last = err.substr(last_line);
  EXPECT_EQ(last.rfind("Media server error: HTTP status server error (500", 0), 0u) << err;
}

// The pure functions of eval need no application: nothing is created under the home or the
// runtime folder and no sidecar starts.
TEST(ProbeSidecars, EvalStartsNoApplication) {
  Sandbox box;
  box.behaviour(R"({"inference_server.py":{"record":")" + (box.root / "started").string() + R"("}})");
  auto s = box.script(R"([{"fn":"parse_css_color","args":{"text":"#ff0000"}}])");
  auto [out, err] = cli(box, {"eval", "--script", s.string()}).finish();
  EXPECT_EQ(out, "[1.0,0.0,0.0,1.0]\n") << err;
  EXPECT_EQ(err, "");
  EXPECT_TRUE(fs::is_empty(box.root / "home"));
  EXPECT_TRUE(fs::is_empty(box.run));
  for (const auto& e : fs::directory_iterator(box.root))
    EXPECT_EQ(e.path().filename().string().rfind("started", 0), std::string::npos) << e.path();
}

TEST(ProbeSidecars, TakenPreferredPortGivesAnotherOne) {
  Sandbox box;  // holds 8342 (or someone else does)
  box.env.erase("GEMMA4_GGUF_DIR");  // no text model: nothing is started
  auto [out, err] = cli(box, {"invoke", "get_local_services"}).finish();
  EXPECT_EQ(out.find("\"inference_port\":8342"), std::string::npos) << out;
  EXPECT_NE(out.find("\"media_port\":"), std::string::npos) << out;
  EXPECT_NE(err.find("Gemma 4 E2B v11 not fully installed"), std::string::npos) << err;
}

// A killed instance takes its servers along (they die with it); the next start then finds
// nothing of it to reap, and signals neither another instance's server nor a look-alike.
TEST(ProbeSidecars, KilledInstanceTakesItsServerAlongAndNothingElseIsSignalled) {
  Sandbox box;
  box.behaviour("{}");
  // A second instance that keeps running, with its own stand-in.
  auto long_script = box.script(R"([{"sleepMs":60000}])");
  CliRun other = cli(box, {"invoke", "--script", long_script.string()});
  std::string other_err;
  // Listening, not only started: the next instance must find the port taken, not share it.
  ASSERT_TRUE(wait_line(other.err, other_err, "[inference] listening on")) << other_err;
  // The instance that will be killed.
  CliRun doomed = cli(box, {"invoke", "--script", long_script.string()});
  std::string doomed_err;
  ASSERT_TRUE(wait_line(doomed.err, doomed_err, "[inference] listening on")) << doomed_err;
  auto entries = record(box);
  ASSERT_EQ(entries.size(), 2u);
  pid_t orphan = 0, others = 0;
  for (auto& e : entries) (e.owner.pid == doomed.child.pid() ? orphan : others) = e.child.pid;
  ASSERT_TRUE(orphan && others);
  const local_ai::ProcessId orphan_id{orphan, entries[0].child.pid == orphan ? entries[0].child.start
                                                                             : entries[1].child.start};
  doomed.child.kill(SIGKILL);
  doomed.finish();
  bool gone = false;
  for (int i = 0; i < 100 && !gone; ++i) {
    gone = ended(orphan_id);
    if (!gone) std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(gone) << "the killed instance's server outlived it";
  // A look-alike started by hand: the same interpreter and script, never recorded.
  process::SpawnOptions hand;
  hand.program = "/usr/bin/python3";
  hand.args = {(box.scripts / "inference_server.py").string(), "--port", "0", "--host", "127.0.0.1"};
  hand.env = std::vector<std::string>{};
  int err = 0;
  auto lookalike = process::Child::spawn(hand, err);
  ASSERT_TRUE(lookalike) << process::os_error_text(err);

  Sandbox* b = &box;
  b->env.erase("GEMMA4_GGUF_DIR");  // the next start launches nothing of its own
  auto [out, next_err] = cli(box, {"invoke", "get_local_services"}).finish();
  EXPECT_EQ(next_err.find("[zephrak] Reaped"), std::string::npos) << next_err;
  EXPECT_TRUE(alive(others));
  EXPECT_FALSE(lookalike->try_wait(err));
  EXPECT_EQ(err, 0);
  // Done: the other instance and its stand-in go too.
  local_ai::ProcessId others_id{others, *base::process_start(others)};
  other.child.kill(SIGKILL);
  other.finish();
  if (base::still_running(others_id)) ::kill(others, SIGKILL);
}
