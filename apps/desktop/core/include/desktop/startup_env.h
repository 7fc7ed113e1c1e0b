#pragma once
// Start-up's share of the tool lookup: which environment variables to write so that every later
// child process finds the ffmpeg and ffprobe that ship with the application. Deciding is a pure
// function over an environment snapshot; applying is setenv.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "desktop/env.h"

namespace desktop {

struct EnvPlan {
  std::optional<std::filesystem::path> tool_dir;  // none: nothing is written
  std::vector<std::pair<std::string, std::string>> set;  // in order
};

// tool_dir: what the tool lookup found, else (development builds only) the source tree's "bin"
// when it holds "ffmpeg". exists(p) tells whether an entry exists.
// PATH gets the directory prepended to its raw bytes unless one of its ":"-separated entries
// equals the directory byte for byte; an unset PATH becomes the directory alone. A variable that
// exists with an empty value counts as set.
EnvPlan plan_tool_environment(const Env& env, const std::optional<std::filesystem::path>& tool_dir,
                              const std::function<bool(const std::filesystem::path&)>& exists);

// The tool directory of this run: the shipped tools, else the development fallback.
std::optional<std::filesystem::path> find_tool_dir();

// Applies the plan to the process environment; answers the name of a variable that could not
// be set.
std::optional<std::string> apply_env_plan(const EnvPlan& plan);

// The start-up log line for the plan ("[zephrak] Bundled ffmpeg: …" or the search-path notice).
std::string tool_log_line(const EnvPlan& plan);

}  // namespace desktop
