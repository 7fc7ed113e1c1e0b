#include "local-ai/sidecar_launch.h"

#include <unistd.h>

#include <thread>

#include "local-ai/child_record.h"
#include "local-ai/forwarders.h"
#include "local-ai/reserved_ports.h"
#include "local-ai/server_token.h"
#include "local-ai/shutdown.h"
#include "local-ai/text_model.h"

namespace local_ai {
namespace fs = std::filesystem;

namespace {
struct Launch {
  std::string python;
  std::string script_text;
  fs::path script;
};

jsonio::Result<Launch> prepare(Services& s, const char* script_name) {
  auto python = find_python(s.support.scripts, s.env);
  if (!python) return jsonio::Error{kPythonNotFound};
  fs::path dir = sidecar_scripts_dir(s.support.scripts);
  Launch l{*python, existing_path_string(dir, script_name).value_or(path_text(dir / script_name)), dir / script_name};
  return l;
}

void record(Services& s, const Child& c, const char* name, const fs::path& script) {
  if (auto e = describe_child(c.pid(), name, script.native())) ChildRecord(s.support.record_path).add(*e);
}

// The server's socket, bound already, as its descriptor 3 (see reserved_ports.h). Closed here
// once the child has its copy.
struct HandedSocket {
  std::optional<int> fd;
  HandedSocket(SpawnSpec& spec, std::uint16_t port) : fd(take_reserved_port(port)) {
    if (!fd) return;  // taken by another program: the server's own bind reports it
    spec.listen_fd = *fd;
    spec.env[kListenFdVariable] = "3";
  }
  ~HandedSocket() {
    if (fd) ::close(*fd);
  }
};

void forward(Services& s, Child& c, const char* prefix) {
  const Log& log = s.log();
  start_forwarder(c.take_stdout(), prefix, log.out);
  start_forwarder(c.take_stderr(), prefix, log.err);
}
}  // namespace

fs::path text_model_dir(const Services& s) { return gemma_gguf_dir(s.env, s.support.home, s.models_dir); }

jsonio::Result<Child> spawn_inference_server(Services& s) {
  auto l = prepare(s, "inference_server.py");
  if (!l) return jsonio::Error{l.error()};
  fs::path adapter = choose_adapter(s.models_dir), vision = vision_adapter(s.models_dir);
  std::string port = std::to_string(s.inference_port);
  s.log().line_out("[zephrak] Starting Python server: " + l->python + " " + l->script_text + " --port " + port +
                   " --host 127.0.0.1 --model-dir " + path_text(s.models_dir) + " --adapter " + path_text(adapter) +
                   " --vision-adapter " + path_text(vision));
  SpawnSpec spec;
  spec.program = l->python;
  // The child gets the raw paths; only the log line carries replacement characters.
  spec.args = {l->script.native(), "--port", port, "--host", "127.0.0.1", "--model-dir", s.models_dir.native(),
               "--adapter", adapter.native(), "--vision-adapter", vision.native()};
  spec.env = s.env;
  pass_tool_environment(spec.env, s.env);
  const std::string token = new_server_token();
  spec.env[kServerTokenVariable] = token;
  if (s.support.record_path) {
    // The server records the language engine it starts, so that our reaper finds a leftover.
    spec.env["VORNELO_CHILD_RECORD"] = s.support.record_path->native();
    spec.env["VORNELO_LLAMA_PID_FILE"] = (s.support.record_path->parent_path() / "llama_server.pid").native();
  }
  spec.pipe_output = true;
  spec.die_with_parent = true;  // a killed program leaves no server answering on its port
  std::string err;
  std::optional<Child> child;
  {
    HandedSocket socket(spec, s.inference_port);
    child = spawn(spec, &err);
  }
  if (!child) return jsonio::Error{"Failed to start Python server: " + err};
  remember_server_token(s.inference_port, token);
  record(s, *child, "inference_server.py", l->script);
  std::this_thread::sleep_for(s.timings().early_exit_check);
  std::string werr;
  bool exited = child->try_wait(&werr);
  if (!werr.empty()) return jsonio::Error{"Failed to check Python process: " + werr};
  if (exited) {
    child->close_pipes();
    ChildRecord(s.support.record_path).filter([&](const RecordEntry& e) { return e.child.pid != child->pid(); });
    return jsonio::Error{"Python server exited immediately: " + exit_status_text(*child->wait_status())};
  }
  forward(s, *child, "[inference]");
  return std::move(*child);
}

jsonio::Result<Child> spawn_media_server(Services& s) {
  auto l = prepare(s, "media_server.py");
  if (!l) return jsonio::Error{l.error()};
  SpawnSpec spec;
  spec.program = l->python;
  spec.args = {l->script.native(), "--port", std::to_string(s.media_port), "--host", "127.0.0.1"};
  spec.env = s.env;
  spec.env["ACE_STEP_MODEL_DIR"] = (s.models_dir / "ace-step").native();
  spec.env["REAL_ESRGAN_MODEL_DIR"] = (s.models_dir / "real-esrgan").native();
  pass_tool_environment(spec.env, s.env);
  const std::string token = new_server_token();
  spec.env[kServerTokenVariable] = token;
  spec.pipe_output = true;
  spec.die_with_parent = true;  // a killed program leaves no server answering on its port
  std::string err;
  std::optional<Child> child;
  {
    HandedSocket socket(spec, s.media_port);
    child = spawn(spec, &err);
  }
  if (!child) return jsonio::Error{"Failed to start media server: " + err};
  remember_server_token(s.media_port, token);
  record(s, *child, "media_server.py", l->script);
  forward(s, *child, "[media]");
  return std::move(*child);
}

bool collect_exited(ChildSlot& slot, Services& s) {
  if (!slot.entry) return true;
  std::string err;
  if (!slot.entry->child.try_wait(&err)) return false;  // running, or the question failed
  pid_t pid = slot.entry->child.pid();
  ChildRecord(s.support.record_path).filter([&](const RecordEntry& e) { return e.child.pid != pid; });
  slot.entry.reset();
  return true;
}

StartOutcome start_inference_once(Services& s, const std::function<void()>& on_started) {
  StartFlight& f = s.support.inference_start;
  std::unique_lock<std::mutex> flight(f.mutex);
  if (f.running) {
    std::uint64_t gen = f.generation;
    f.cv.wait(flight, [&] { return f.generation != gen; });
    StartOutcome o = f.last;
    o.joined = true;
    return o;
  }
  f.running = true;
  flight.unlock();
  StartOutcome o;
  bool empty;
  {
    std::lock_guard<std::mutex> slot(s.inference_child.mutex);
    empty = collect_exited(s.inference_child, s);
  }
  if (!empty) {
    o.kind = StartOutcome::Kind::AlreadyRunning;
  } else if (auto child = spawn_inference_server(s)) {
    // The spawn's early-exit check ran without the slot: only the store holds it. Under the
    // single flight nobody else fills the slot meanwhile.
    std::optional<Child> surplus;
    {
      std::lock_guard<std::mutex> slot(s.inference_child.mutex);
      if (!collect_exited(s.inference_child, s)) {
        surplus = std::move(child).value();
        o.kind = StartOutcome::Kind::AlreadyRunning;
      } else {
        s.inference_child.entry = SlotEntry{std::move(child).value(), std::chrono::steady_clock::now()};
        o.kind = StartOutcome::Kind::Started;
        if (on_started) on_started();
      }
    }
    if (surplus) terminate_child(std::move(*surplus), "inference server", s);
  } else {
    o.kind = StartOutcome::Kind::Failed;
    o.error = child.error();
  }
  flight.lock();
  f.running = false;
  ++f.generation;
  f.last = o;
  f.cv.notify_all();
  return o;
}

}  // namespace local_ai
