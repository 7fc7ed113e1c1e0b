/*
 * Runs ffmpeg while turning its progress lines into fractions for a callback, then words the
 * outcome as an error text. No progress option is added here, so the caller's arguments must ask
 * ffmpeg for it.
 */
#include "video-decode/ffmpeg_progress.h"

#include <chrono>
#include <string_view>

#include "base/text.h"
#include "video-decode/proxy.h"
#include "video-decode/tool_location.h"

namespace video_decode {

process::MessagesRun run_ffmpeg_progress(std::vector<std::string> args, std::int64_t duration_us,
                                         const std::atomic<bool>& cancel, const std::function<void(double)>& on_progress,
                                         std::size_t keep_messages) {
  process::SpawnOptions o;
  o.program = resolve_tool_path("FFMPEG_PATH", "ffmpeg");
  o.args = std::move(args);
  // Killed with the program: an orphan would finish a file nobody takes.
  o.die_with_parent = true;
  // Calling an empty std::function throws, so a caller without a callback is served here.
  auto report = [&](double p) {
    if (on_progress) on_progress(p);
  };
  process::MessagesRunOptions how;
  // Waking at least every 100 ms lets a cancel be seen while ffmpeg is quiet.
  how.cancel = &cancel;
  how.poll = std::chrono::milliseconds(100);
  how.limit = keep_messages;
  how.keep_tail = true;
  how.on_started = [&] { report(0.0); };
  how.on_output_line = [&](std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!base::valid_utf8(line)) return;
    if (line.rfind("out_time_us=", 0) == 0) {
      // 12 is the length of "out_time_us=": from "out_time_us=1500000" the text "1500000" is
      // passed on. A value that yields no fraction reports nothing.
      if (auto p = proxy_progress_of(line.substr(12), duration_us)) report(*p);
    } else if (line == "progress=end") {
      // This marks the end of ffmpeg's progress output, not success; the exit status decides that.
      report(1.0);
    }
  };
  return process::run_reading_messages(std::move(o), how);
}

// Both success and a cancelled run give no text, so a caller that must tell them apart looks at
// run.end.
std::optional<std::string> ffmpeg_progress_failure(const process::MessagesRun& run) {
  using End = process::MessagesRun::End;
  switch (run.end) {
    case End::Cancelled:
      return std::nullopt;
    case End::NotStarted:
      return "failed to spawn ffmpeg: " + process::os_error_text(run.error);
    case End::WaitFailed:
      return "failed to wait for ffmpeg: " + process::os_error_text(run.error);
    case End::Exited:
      break;
  }
  if (run.status.success()) return std::nullopt;
  // Messages that are not valid UTF-8 are left out whole, and the text then carries just the exit
  // status.
  const std::string_view messages = base::valid_utf8(run.messages) ? std::string_view(run.messages) : "";
  return "ffmpeg exited with " + process::exit_status_text(run.status) + ": " +
         std::string(base::trim_white_space(messages));
}

}  // namespace video_decode
