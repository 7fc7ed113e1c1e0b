#pragma once
// The media commands of the interface: their argument records and bodies.

#include <optional>
#include <string>

#include "desktop/dispatcher.h"
#include "json/json.h"

namespace desktop {

// The single argument "payload" of execute_ffmpeg.
struct FfmpegPayload {
  std::string command;
  std::optional<std::string> working_dir;
};
FfmpegPayload read_ffmpeg_payload(json::Node n, json::Ctx c);

// Runs the command line and answers {success, stdout, stderr, exit_code}; occupies the worker
// that runs it until ffmpeg ends.
Answer execute_ffmpeg_command(CommandContext& c);

}  // namespace desktop
