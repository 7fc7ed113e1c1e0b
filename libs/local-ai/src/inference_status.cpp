/*
 * Reports on the inference server and starts it on demand. Health probes feed the reports and,
 * through note_loaded, set the ready flag once a reply says the text model is loaded.
 * start_inference_server checks the model files, probes, and then lets bring_up_inference_server
 * settle the child slot, start a process and poll it. The slot is shared, so it is inspected and
 * emptied under its mutex, while a child taken from it is ended after the mutex is released.
 */
#include "local-ai/inference_status.h"
#include "local-ai/server_token.h"

#include <signal.h>

#include <thread>

#include "local-ai/child_record.h"
#include "local-ai/inference_http.h"
#include "local-ai/shutdown.h"
#include "local-ai/sidecar_launch.h"
#include "local-ai/text_model.h"

namespace local_ai {

std::string write_server_status(const ServerStatus& s) {
  std::string out;
  json::Writer w(out);
  w.open_object().key("running").boolean(s.running).key("ready").boolean(s.ready);
  w.key("port").u64(s.port).key("media_port").u64(s.media_port);
  w.key("models_installed").boolean(s.models_installed).key("adapters_installed").boolean(s.adapters_installed);
  w.key("text_model_cached").boolean(s.text_model_cached).key("model_dir").str(s.model_dir);
  w.key("text_model_loaded").boolean(s.text_model_loaded).close_object();
  return w.out();
}

HealthStatus offline_health() {
  HealthStatus h;
  h.status = "offline";
  return h;
}

namespace {
http::Outcome health_get(const Services& s) {
  http::Client client;
  http::Request r;
  r.url = health_url(s.inference_port);
  r.timeout = s.timings().health_probe_timeout;
  add_server_token(r, s.inference_port);
  return client.send(std::move(r));
}

// A health body that says the model is loaded: the only thing that sets the ready flag.
void note_loaded(Services& s, const std::optional<HealthStatus>& h) {
  if (h && h->text_model_loaded && s.set_ready) s.set_ready();
}
}  // namespace

// A server that sends no headers is reported as an offline status, not as an error. Errors are
// left for a body that broke off or cannot be decoded. The HTTP status is not tested, so a 503
// with a valid health body is returned as that health.
json::Result<HealthStatus> check_server_health(Services& s) {
  http::Outcome out = health_get(s);
  if (!out.headers_received) return offline_health();
  if (!out.ok()) return json::Error{out.error->text()};
  auto h = read_health_status(out.response->body);
  if (!h) return json::Error{kDecodeError};
  note_loaded(s, h);
  return *h;
}

ServerStatus get_server_status(Services& s) {
  ServerStatus st;
  st.adapters_installed = base_adapter_installed(s.models_dir);
  st.models_installed = st.text_model_cached = text_model_complete(s.env, s.support.home, s.models_dir);
  http::Outcome out = health_get(s);
  // 2xx headers are enough for running; the loaded flag also needs a complete, readable body.
  if (out.headers_received && is_2xx(out.status)) {
    st.running = true;
    if (out.ok()) {
      auto h = read_health_status(out.response->body);
      st.text_model_loaded = h && h->text_model_loaded;
      note_loaded(s, h);
    }
  }
  // The flag set by an earlier probe counts too, so ready can be true although this probe found no
  // loaded model.
  st.ready = st.text_model_loaded || (s.is_ready && s.is_ready());
  st.port = s.inference_port;
  st.media_port = s.media_port;
  st.model_dir = path_text(s.models_dir);
  return st;
}

// True means that the server answered with 2xx, not that its model is loaded.
bool probe_inference_up(Services& s) {
  http::Outcome out = health_get(s);
  if (!out.headers_received || !is_2xx(out.status)) return false;
  if (out.ok()) note_loaded(s, read_health_status(out.response->body));
  return true;
}

// The window's end is exclusive: with 60 seconds, an age of 59 waits and an age of 60 replaces.
// The age is ignored when nothing runs.
SlotAction slot_action(bool running, std::chrono::steady_clock::duration age, std::chrono::seconds window) {
  if (!running) return SlotAction::Start;
  return age < window ? SlotAction::WaitForLoading : SlotAction::Replace;
}

namespace {
// Inspects the slot under its lock only: an exited child is collected, a loading one left in
// place, an old silent one taken out (and killed here, outside the lock).
SlotAction settle_slot(Services& s) {
  std::optional<SlotEntry> old;
  SlotAction action;
  {
    std::lock_guard<std::mutex> hold(s.inference_child.mutex);
    // Has to come before the age is taken: the entry is dereferenced only when a running child was
    // reported.
    bool running = !collect_exited(s.inference_child, s);
    auto age = running ? std::chrono::steady_clock::now() - s.inference_child.entry->started
                       : std::chrono::steady_clock::duration{};
    action = slot_action(running, age, s.timings().loading_window);
    if (action == SlotAction::Replace) {
      old = std::move(s.inference_child.entry);
      // A moved-from optional still holds a value, so without the reset the slot would not read as
      // empty.
      s.inference_child.entry.reset();
    }
  }
  if (old) {
    pid_t pid = old->child.pid();
    old->child.terminate();  // SIGKILL, reaped, pipes closed
    // The record entry goes only after the kill. If this process stops in between, the child is
    // still on record for a later run.
    ChildRecord(s.support.record_path).filter([&](const RecordEntry& e) { return e.child.pid != pid; });
  }
  return action;
}
}  // namespace

// Returns nullopt on success and an error text otherwise. When the attempts run out, the start
// command still counts as successful, while other callers get kStillStarting.
std::optional<std::string> bring_up_inference_server(Services& s, DemandCaller who) {
  const Log& log = s.log();
  std::string port = std::to_string(s.inference_port);
  // A child that is still loading skips the start and goes straight to polling; an empty or just
  // cleared slot leads to a new start.
  if (settle_slot(s) != SlotAction::WaitForLoading) {
    StartOutcome o = start_inference_once(s, [&] {
      log.line_out(who == DemandCaller::StartCommand ? "[zephrak] Inference server started on port " + port
                                                     : "[zephrak] Auto-started inference server on port " + port);
    });
    if (o.kind == StartOutcome::Kind::Failed) return "Failed to start inference server: " + o.error;
    if (o.kind == StartOutcome::Kind::Started && !o.joined && s.shutting_down.load()) {
      // Stored after the exit path emptied the slots: nothing else would stop it.
      std::optional<SlotEntry> entry;
      {
        std::lock_guard<std::mutex> hold(s.inference_child.mutex);
        entry = std::move(s.inference_child.entry);
        s.inference_child.entry.reset();
      }
      // The slot may already be empty if the exit path took the child first; the caller gets the
      // shutdown message either way.
      if (entry) terminate_child(std::move(entry->child), "inference server", s);
      return std::string("App is shutting down");
    }
  }
  if (who == DemandCaller::StartCommand) log.line_out("[zephrak] Waiting for inference server to become ready...");
  const Timings& t = s.timings();
  for (int attempt = 0; attempt < t.demand_attempts; ++attempt) {
    // The pause comes before each probe, so 30 attempts with a one-second pause would wait at
    // least 30 seconds before giving up.
    std::this_thread::sleep_for(t.demand_pause);
    if (probe_inference_up(s)) {
      if (who == DemandCaller::StartCommand) log.line_out("[zephrak] Inference server is ready");
      return std::nullopt;
    }
  }
  if (who != DemandCaller::StartCommand) return std::string(kStillStarting);
  log.line_out("[zephrak] Inference server started but not yet responding (will keep loading)");
  return std::nullopt;
}

// The files are checked before the probe, so an incomplete model is an error even while a server
// is answering. A true result can also mean that the server is still loading.
json::Result<bool> start_inference_server(Services& s) {
  if (!text_model_complete(s.env, s.support.home, s.models_dir)) {
    log_text_model_state(s.env, s.support.home, s.models_dir, s.log());
    return json::Error{kNotInstalledLong};
  }
  if (probe_inference_up(s)) return true;
  if (auto err = bring_up_inference_server(s, DemandCaller::StartCommand)) return json::Error{*err};
  return true;
}

}  // namespace local_ai
