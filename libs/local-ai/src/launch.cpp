/*
 * Brings up the two local servers at program launch along a similar path: reuse a server that
 * already answers on its port, otherwise spawn a child and store it in its slot. Both starts count
 * themselves in the launch tracker and look at the shutdown flag before the spawn and again after
 * the store, so a child stored late is still stopped. The inference start then polls until the
 * text model is loaded and reports that through set_ready.
 */
#include "local-ai/launch.h"

#include <thread>

#include "local-ai/health.h"
#include "local-ai/shutdown.h"
#include "local-ai/sidecar_launch.h"
#include "local-ai/text_model.h"

namespace local_ai {

void wait_for_text_model(std::uint16_t port, const std::function<void()>& set_ready, const Timings& t,
                         const Log& log, const std::atomic<bool>& stop) {
  // Each try sleeps before it probes. A server that answers but has not loaded its model counts as
  // not ready, and when the tries run out the wait ends without a message.
  for (int attempt = 0; attempt < t.readiness_attempts; ++attempt) {
    std::this_thread::sleep_for(t.readiness_pause);
    // Read after the sleep, so a shutdown that began during the pause ends the wait before another
    // probe.
    if (stop.load()) return;
    auto h = probe_inference_health(port, t.health_probe_timeout);
    if (h && h->text_model_loaded) {
      if (set_ready) set_ready();
      log.line_out("[zephrak] Local AI models loaded");
      return;
    }
  }
}

namespace {
// Counts a launch from before its spawn until after its second look at the flag.
struct InProgress {
  explicit InProgress(LaunchTracker& t) : t_(t) { t_.begin(); }
  ~InProgress() { t_.end(); }
  LaunchTracker& t_;
};

// The second look: a child stored after the shutdown path emptied the slots is stopped here.
bool stop_if_shutting_down(Services& s, ChildSlot& slot, const char* label) {
  // True tells the caller to give up, even when the slot is already empty because the shutdown
  // path took the child.
  if (!s.shutting_down.load()) return false;
  std::lock_guard<std::mutex> hold(slot.mutex);
  std::optional<SlotEntry> entry = std::move(slot.entry);
  // A moved-from optional still holds a value, so only the reset marks the slot as empty.
  slot.entry.reset();
  if (entry) terminate_child(std::move(entry->child), label, s);
  return true;
}
}  // namespace

void start_inference_server_at_launch(Services& s) {
  const Log& log = s.log();
  std::filesystem::path dir = text_model_dir(s);
  if (!text_model_files_present(dir)) {
    log.line_err("[zephrak] Gemma 4 E2B v11 not fully installed at " + path_text(s.models_dir) +
                 ". User will be prompted.");
    log_text_model_status(dir, log);
    return;
  }
  if (auto h = probe_inference_health(s.inference_port, s.timings().health_probe_timeout)) {
    log.line_out("[zephrak] Reusing inference server already on port " + std::to_string(s.inference_port));
    if (h->text_model_loaded) {
      if (s.set_ready) s.set_ready();
      log.line_out("[zephrak] Local AI models loaded");
    }
    return;
  }
  {
    // The braces end the count before the readiness wait, so wait_idle is not held up by a slow
    // model load.
    InProgress busy(s.support.launches);
    if (s.shutting_down.load()) return;
    StartOutcome o = start_inference_once(s, [&] {
      log.line_out("[zephrak] Inference server started on port " + std::to_string(s.inference_port));
    });
    if (o.kind == StartOutcome::Kind::Failed) {
      if (!o.joined) log.line_err("[zephrak] Failed to start inference server: " + o.error);
      return;
    }
    if (stop_if_shutting_down(s, s.inference_child, "inference server")) return;
  }
  wait_for_text_model(s.inference_port, s.set_ready, s.timings(), log, s.shutting_down);
}

void start_media_server_at_launch(Services& s) {
  const Log& log = s.log();
  if (probe_media_health(s.media_port, s.timings().health_probe_timeout)) {
    log.line_out("[zephrak] Reusing media server already on port " + std::to_string(s.media_port));
    return;
  }
  InProgress busy(s.support.launches);
  if (s.shutting_down.load()) return;
  {
    std::lock_guard<std::mutex> hold(s.media_child.mutex);
    // A running media server in the slot is never displaced.
    if (!collect_exited(s.media_child, s)) return;
    auto child = spawn_media_server(s);
    if (!child) {
      log.line_err("[zephrak] Failed to start media server: " + child.error());
      return;
    }
    s.media_child.entry = SlotEntry{std::move(child).value(), std::chrono::steady_clock::now()};
    // Still held: a stop of this child can only come after its line.
    log.line_out("[zephrak] Media server started on port " + std::to_string(s.media_port));
  }
  // Called after the slot's lock is released, because it takes the same mutex, and while busy
  // still counts this launch.
  stop_if_shutting_down(s, s.media_child, "media server");
}

void LaunchTracker::begin() {
  std::lock_guard<std::mutex> hold(mutex_);
  ++in_progress_;
}
void LaunchTracker::end() {
  std::lock_guard<std::mutex> hold(mutex_);
  --in_progress_;
  cv_.notify_all();
}
bool LaunchTracker::wait_idle(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> hold(mutex_);
  // The count is tested before any waiting, so an idle tracker returns true at once; false means
  // the limit passed with a launch still running.
  return cv_.wait_for(hold, limit, [&] { return in_progress_ == 0; });
}

}  // namespace local_ai
