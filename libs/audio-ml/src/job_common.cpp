/*
 * Small helpers that keep the jobs independent of their host: the context may supply a clock, a
 * blocking runner and an event sink, and each has a fallback here. Exceptions are turned into
 * values on the way, thrown work into a description and a throwing sink into silence.
 */
#include "job_common.h"

#include <sys/stat.h>

#include "json/write.h"

namespace audio_ml::detail {

std::uint64_t now_ms(const AudioMlContext& ctx) { return ctx.now_ms ? ctx.now_ms() : unix_millis_now(); }

std::optional<std::string> run_worker(const AudioMlContext& ctx, const std::function<void()>& work) {
  // A supplied runner takes over completely, including reporting what the work threw; the handlers
  // below serve only the direct call on this thread.
  if (ctx.run_blocking) return ctx.run_blocking(work);
  try {
    work();
    return std::nullopt;
  } catch (const std::exception& e) {
    return std::string(e.what());
  } catch (...) {
    return std::string("unknown exception");
  }
}

bool path_exists(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0;
}

// An unset sink is allowed and drops the event.
void emit_to(const EventSink& sink, const std::string& event, const std::string& payload) {
  if (!sink) return;
  try {
    sink(event, payload);
  } catch (...) {
    // An event that cannot be delivered (no window left) never fails the job.
  }
}

void emit(const AudioMlContext& ctx, const std::string& event, const std::string& payload) {
  emit_to(ctx.emit, event, payload);
}

void emit_error(const AudioMlContext& ctx, const std::string& job_id, const char* kind, const std::string& error) {
  std::string out;
  json::Writer w(out);
  w.open_object().key("error").str(error).key("jobId").str(job_id).key("kind").str(kind).close_object();
  emit(ctx, "audio_ml:error", w.out());
}

}  // namespace audio_ml::detail
