#pragma once
// Where the sidecar scripts are, which Python runs them, and the environment a sidecar gets.

#include <filesystem>
#include <optional>
#include <string>

#include "local-ai/env_vars.h"

namespace local_ai {

// The places the scripts directory may be; a test or a developer's try sets the override.
struct ScriptLocations {
  std::optional<std::filesystem::path> override_dir;  // VORNELO_SIDECAR_DIR when it is a directory
  std::optional<std::filesystem::path> source_dir;    // this module's sources (development builds)
  std::optional<std::filesystem::path> exe_dir;       // the running executable's directory
  // The program's own: the override from env, the build's source directory, /proc/self/exe.
  static ScriptLocations from_program(const EnvVars& env);
};

// Exists: a status query that follows links succeeds (a dangling link does not exist).
bool path_exists(const std::filesystem::path& p);

// A path as text, bytes that are not UTF-8 replaced by U+FFFD.
std::string path_text(const std::filesystem::path& p);

// The first existing of: the override, source_dir/python, exe_dir/../Resources/python,
// exe_dir/../share/vornelo/python (an install), exe_dir/python; with none present exe_dir/python
// untested (never a path relative to the working directory).
std::filesystem::path sidecar_scripts_dir(const ScriptLocations& at);

// The joined path as text when it exists.
std::optional<std::string> existing_path_string(const std::filesystem::path& dir, const std::string& name);

// scripts_dir/.venv/bin/python3 when it exists, else the first of python3.14, python3, python
// (on env's PATH) whose "--version" exits 0, as the bare name; none otherwise. Looks again at
// every call.
std::optional<std::string> find_python(const ScriptLocations& at, const EnvVars& env);

// Sets the tool variables of env (VORNELO_BIN_DIR, FFMPEG_PATH, FFPROBE_PATH, PATH) on the
// child's environment when they are valid text; removes nothing.
void pass_tool_environment(EnvVars& child, const EnvVars& env);

inline constexpr const char* kPythonNotFound = "Python 3 not found. Please install Python 3.14 or later.";

}  // namespace local_ai
