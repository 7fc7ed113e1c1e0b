#pragma once
// ffmpeg command lines from the interface (split into words without a shell, always the
// resolved ffmpeg) and cancellable ffmpeg runs for background jobs.

#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"

namespace video_decode {

// POSIX shell quoting without any expansion: none when a quote is left open or the text ends
// in a backslash.
std::optional<std::vector<std::string>> split_command_words(std::string_view text);

struct FfmpegCommandResult {
  bool success = false;
  std::string stdout_text;  // lossily decoded
  std::string stderr_text;
  std::int32_t exit_code = 0;  // -1 when a signal ended ffmpeg
};

// {"success","stdout","stderr","exit_code"} in that order.
std::string ffmpeg_command_result_json(const FfmpegCommandResult& r);

// Runs one command line that starts with "ffmpeg" and collects both outputs.
json::Result<FfmpegCommandResult> execute_ffmpeg(std::string_view command,
                                                   const std::optional<std::string>& working_dir);

// Runs ffmpeg with the arguments while watching the cancel flag (checked every 100 ms; set:
// SIGKILL, reap, "cancelled"). None on success, else the error text.
std::optional<std::string> run_ffmpeg_command(const std::vector<std::string>& args,
                                              const std::atomic<bool>& cancel);

}  // namespace video_decode
