#pragma once
// Where the sidecar scripts are, which Python runs them, and the environment a sidecar gets.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "local-ai/env_vars.h"

namespace local_ai {

// The places the scripts directory may be; a test or a developer's try sets the override.
struct ScriptLocations {
  std::optional<std::filesystem::path> override_dir;  // VORNELO_SIDECAR_DIR when it is a directory
  std::optional<std::filesystem::path> source_dir;    // this module's sources (development builds)
  std::optional<std::filesystem::path> exe_dir;       // the running executable's directory
  std::optional<std::filesystem::path> system_python;  // the distribution's interpreter
  // The program's own: the override from env, the build's source directory, /proc/self/exe,
  // /usr/bin/python3.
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

// What the local servers import, each with the Debian package that has it.
struct PythonModule {
  const char* name;
  const char* debian_package;
};
inline constexpr PythonModule kServerModules[] = {{"fastapi", "python3-fastapi"},
                                                  {"starlette", "python3-starlette"},
                                                  {"uvicorn", "python3-uvicorn"},
                                                  {"h11", "python3-h11"},
                                                  {"anyio", "python3-anyio"}};

// The interpreters to probe, in order: the system's when it exists, then the bare names
// python3.14, python3 and python (found on the child's PATH). Another install first on PATH (a
// version manager's shim) often lacks the servers' modules.
std::vector<std::string> python_candidates(const ScriptLocations& at);

// The program an interpreter runs with -c: it prints "ok", or "missing NAME" for the first
// server module it cannot find (nothing is imported).
std::string python_probe_code();

// A probe's standard output read: none when it is neither answer (not a Python 3 that ran it).
struct ProbeAnswer {
  std::optional<std::string> missing_module;
  bool operator==(const ProbeAnswer&) const = default;
};
std::optional<ProbeAnswer> read_probe_answer(std::string_view out);

// The interpreter, and the server module it is known to lack (none: it has them, or it is the
// program's own environment, taken unprobed).
struct PythonChoice {
  std::optional<std::string> interpreter;
  std::optional<std::string> missing_module;
};

// The first candidate that has every server module; else the first that ran the probe, with the
// module it lacks; else none. answers[i] is candidates[i]'s (none: did not run, or not tried).
PythonChoice choose_python(const std::vector<std::string>& candidates,
                           const std::vector<std::optional<ProbeAnswer>>& answers);

// Why the servers cannot start on the choice: the module missing and the package that has it;
// kPythonNotFound when there is no interpreter at all.
std::string missing_module_text(const PythonChoice& c);

// scripts_dir/.venv/bin/python3 when it exists (not probed); else the probe run with each
// candidate in turn (env is the child's environment) up to the first that has every module.
// Looks again at every call.
PythonChoice find_server_python(const ScriptLocations& at, const EnvVars& env);

// The interpreter of find_server_python: one that can run the servers when there is one, else
// the first Python 3 found (the installer runs pip with it), else none.
std::optional<std::string> find_python(const ScriptLocations& at, const EnvVars& env);

// Sets the tool variables of env (VORNELO_BIN_DIR, FFMPEG_PATH, FFPROBE_PATH, PATH) on the
// child's environment when they are valid text; removes nothing.
void pass_tool_environment(EnvVars& child, const EnvVars& env);

inline constexpr const char* kPythonNotFound = "Python 3 not found. Please install Python 3.14 or later.";

}  // namespace local_ai
