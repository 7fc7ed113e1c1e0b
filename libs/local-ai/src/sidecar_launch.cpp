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

json::Result<Launch> prepare(Services& s, const char* script_name) {
  PythonChoice python = find_server_python(s.support.scripts, s.env);
  // Started without its modules a server only exits with a trace nobody sees: say what is missing.
  if (!python.interpreter || python.missing_module) return json::Error{missing_module_text(python)};
  fs::path dir = sidecar_scripts_dir(s.support.scripts);
  Launch l{*python.interpreter, existing_path_string(dir, script_name).value_or(path_text(dir / script_name)), dir / script_name};
  return l;
}

void record(Services& s, const process::Child& c, const char* name, const fs::path& script) {
  if (auto e = describe_child(c.pid(), name, script.native())) ChildRecord(s.support.record_path).add(*e);
}

// The server's socket, bound already, as its descriptor 3 (see reserved_ports.h). Closed here
// once the child has its copy.
struct HandedSocket {
  std::optional<int> fd;
  HandedSocket(process::SpawnOptions& o, EnvVars& env, std::uint16_t port) : fd(take_reserved_port(port)) {
    if (!fd) return;  // taken by another program: the server's own bind reports it
    o.fd3 = *fd;
    env[kListenFdVariable] = "3";
  }
  ~HandedSocket() {
    if (fd) ::close(*fd);
  }
};

// A server started on its port with both outputs on pipes; the error text when it could not.
std::optional<process::Child> start_server(const std::string& python, std::vector<std::string> args, EnvVars env,
                                           std::uint16_t port, std::string& err) {
  process::SpawnOptions o;
  o.program = python;
  o.args = std::move(args);
  o.out = process::Stdio::Pipe;
  o.err = process::Stdio::Pipe;
  // A killed program leaves no server answering on its port: the death signal comes from the
  // process layer's own thread, which lives as long as the program (the launch threads do not).
  o.die_with_parent = true;
  HandedSocket socket(o, env, port);
  o.env = env_entries(env);
  int e = 0;
  auto child = process::Child::spawn(o, e);
  if (!child) err = process::os_error_text(e);
  return child;
}

void forward(Services& s, process::Child& c, const char* prefix) {
  const Log& log = s.log();
  start_forwarder(c.take_stdout(), prefix, log.out);
  start_forwarder(c.take_stderr(), prefix, log.err);
}
}  // namespace

fs::path text_model_dir(const Services& s) { return gemma_gguf_dir(s.env, s.support.home, s.models_dir); }

json::Result<process::Child> spawn_inference_server(Services& s) {
  auto l = prepare(s, "inference_server.py");
  if (!l) return json::Error{l.error()};
  fs::path adapter = choose_adapter(s.models_dir), vision = vision_adapter(s.models_dir);
  std::string port = std::to_string(s.inference_port);
  s.log().line_out("[zephrak] Starting Python server: " + l->python + " " + l->script_text + " --port " + port +
                   " --host 127.0.0.1 --model-dir " + path_text(s.models_dir) + " --adapter " + path_text(adapter) +
                   " --vision-adapter " + path_text(vision));
  // The child gets the raw paths; only the log line carries replacement characters.
  std::vector<std::string> args = {l->script.native(), "--port", port, "--host", "127.0.0.1", "--model-dir",
                                   s.models_dir.native(), "--adapter", adapter.native(), "--vision-adapter",
                                   vision.native()};
  EnvVars env = s.env;
  pass_tool_environment(env, s.env);
  const std::string token = new_server_token();
  env[kServerTokenVariable] = token;
  if (s.support.record_path) {
    // The server records the language engine it starts, so that our reaper finds a leftover.
    env["VORNELO_CHILD_RECORD"] = s.support.record_path->native();
    env["VORNELO_LLAMA_PID_FILE"] = (s.support.record_path->parent_path() / "llama_server.pid").native();
  }
  std::string err;
  auto child = start_server(l->python, std::move(args), std::move(env), s.inference_port, err);
  if (!child) return json::Error{"Failed to start Python server: " + err};
  remember_server_token(s.inference_port, token);
  record(s, *child, "inference_server.py", l->script);
  std::this_thread::sleep_for(s.timings().early_exit_check);
  int werr = 0;
  auto exited = child->try_wait(werr);
  // A child that could not be asked about is still ours: dropping the handle ends it.
  if (werr != 0) return json::Error{"Failed to check Python process: " + process::os_error_text(werr)};
  if (exited) {
    child->close_stdout();
    child->close_stderr();
    ChildRecord(s.support.record_path).filter([&](const RecordEntry& e) { return e.child.pid != child->pid(); });
    return json::Error{"Python server exited immediately: " + process::exit_status_text(*exited)};
  }
  forward(s, *child, "[inference]");
  return std::move(*child);
}

json::Result<process::Child> spawn_media_server(Services& s) {
  auto l = prepare(s, "media_server.py");
  if (!l) return json::Error{l.error()};
  EnvVars env = s.env;
  env["ACE_STEP_MODEL_DIR"] = (s.models_dir / "ace-step").native();
  env["REAL_ESRGAN_MODEL_DIR"] = (s.models_dir / "real-esrgan").native();
  pass_tool_environment(env, s.env);
  const std::string token = new_server_token();
  env[kServerTokenVariable] = token;
  std::string err;
  auto child = start_server(l->python, {l->script.native(), "--port", std::to_string(s.media_port), "--host", "127.0.0.1"},
                            std::move(env), s.media_port, err);
  if (!child) return json::Error{"Failed to start media server: " + err};
  remember_server_token(s.media_port, token);
  record(s, *child, "media_server.py", l->script);
  forward(s, *child, "[media]");
  return std::move(*child);
}

bool collect_exited(ChildSlot& slot, Services& s) {
  if (!slot.entry) return true;
  int err = 0;
  if (!slot.entry->child.try_wait(err)) return false;  // running, or the question failed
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
    std::optional<process::Child> surplus;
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
