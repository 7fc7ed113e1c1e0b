#pragma once
// Which ffmpeg and ffprobe the program starts. Nothing is cached: every lookup reads the
// environment and the file system again, so a changed environment counts at the next start.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"

namespace video_decode {

// True when dir/"ffmpeg" or else dir/"ffmpeg.exe" is a regular file (links followed).
bool holds_ffmpeg(const std::filesystem::path& dir);

// The candidates beside an executable, in the order they are tried: exe_dir/../Resources/bin,
// exe_dir/bin, exe_dir/../../bin (parents taken lexically; a root has none).
std::vector<std::filesystem::path> tool_dir_candidates(const std::filesystem::path& exe_path);

// The directory of the tools shipped with the application: the variable VORNELO_BIN_DIR when
// it names a directory that holds ffmpeg, else the first candidate beside the executable that
// holds ffmpeg. bin_dir_env is the variable's value (none when unset or not valid UTF-8);
// exe_path is the running executable (none when it cannot be read).
std::optional<std::filesystem::path> tool_bin_dir_from(
    const std::optional<std::string>& bin_dir_env,
    const std::optional<std::filesystem::path>& exe_path);

// As above, with the process environment and /proc/self/exe.
std::optional<std::filesystem::path> tool_bin_dir();

// The program to start for a tool: the variable env_name when it names a regular file, else the
// tool directory's entry of that name when it is a regular file, else the bare name.
std::string resolve_tool_path(std::string_view env_name, std::string_view tool_name);

// The environment variable as text: none when unset or not valid UTF-8.
std::optional<std::string> env_text(const char* name);

// True when the bytes are valid UTF-8.
using base::valid_utf8;

}  // namespace video_decode
