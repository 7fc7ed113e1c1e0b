#pragma once
// An ffmpeg encode that reports how far it is: its "-progress pipe:1" lines read as they come,
// its messages on standard error kept for the failure text, a cancel flag watched throughout.
// The proxy jobs and the picture repairs run their encodes this way.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "process/messages_run.h"

namespace video_decode {

// ffmpeg (FFMPEG_PATH, else the one found) with args (without the program name), killed with the
// program. Reports 0 once started, then each "out_time_us=" as a share of duration_us (see
// proxy_progress_of) and 1 at "progress=end"; a line that is not UTF-8 is skipped, the output
// read on to its end either way. A raised cancel flag, seen within 100 ms, ends the child: the
// run's end is then Cancelled, also when the flag rose while ffmpeg was finishing. The last
// `keep_messages` bytes of standard error are kept.
process::MessagesRun run_ffmpeg_progress(std::vector<std::string> args, std::int64_t duration_us,
                                         const std::atomic<bool>& cancel, const std::function<void(double)>& on_progress,
                                         std::size_t keep_messages = 16 * 1024);

// What went wrong, for a run that neither finished well nor was cancelled: "failed to spawn
// ffmpeg: {}", "failed to wait for ffmpeg: {}" or "ffmpeg exited with {status}: {messages}"
// (the messages trimmed, left out when not UTF-8). None for a good or cancelled run.
std::optional<std::string> ffmpeg_progress_failure(const process::MessagesRun& run);

}  // namespace video_decode
