#pragma once
// Whether a program the tests run is installed, found on PATH as a child process would find it,
// without starting a shell.

#include <cstdlib>
#include <string>

#include "process/process.h"

namespace test_support {

inline bool on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  return path && process::find_program(program, path).has_value();
}

// The tests that encode for real and read the result back need both.
inline bool have_ffmpeg() { return on_path("ffmpeg") && on_path("ffprobe"); }

}  // namespace test_support
