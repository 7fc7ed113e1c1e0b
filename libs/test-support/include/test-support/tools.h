#pragma once
// The programs tests run: whether one is installed, found on PATH as a child process would find
// it, and running one that makes a test's fixture. A fixture that cannot be made fails its test,
// naming the tool and what it said: it is never a skip, which would read as a pass.

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "process/process.h"

namespace test_support {

inline bool on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  return path && process::find_program(program, path).has_value();
}

// The tests that encode for real and read the result back need both.
inline bool have_ffmpeg() { return on_path("ffmpeg") && on_path("ffprobe"); }

// The message of a test that cannot run without a program scripts/setup installs.
inline std::string not_installed(const std::string& program) {
  return program + " is not on PATH (scripts/setup installs it)";
}

// What running a fixture's tool came to: made, or why not, naming the tool.
struct Made {
  std::string why;  // empty when made
  explicit operator bool() const { return why.empty(); }
};

// Runs `program` with `args` to its end, its standard error kept for the message.
inline Made run_fixture_tool(const std::string& program, std::vector<std::string> args) {
  if (!on_path(program)) return {not_installed(program)};
  process::SpawnOptions o;
  o.program = program;
  o.args = std::move(args);
  o.err = process::Stdio::Pipe;
  int error = 0;
  auto run = process::run_captured(std::move(o), error);
  if (!run) return {program + " could not be started: " + process::os_error_text(error)};
  if (!run->status.success())
    return {program + " could not make the fixture (" + process::exit_status_text(run->status) +
            "): " + run->err.substr(0, 2000)};
  return {};
}

// ffmpeg quiet, never asking, overwriting: `args` are its inputs, filters and output.
inline Made ffmpeg_fixture(std::vector<std::string> args) {
  args.insert(args.begin(), {"-nostdin", "-hide_banner", "-loglevel", "error", "-y"});
  return run_fixture_tool("ffmpeg", std::move(args));
}

}  // namespace test_support
