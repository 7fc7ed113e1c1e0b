#pragma once
// Helpers of the process module's tests.

#include <string>
#include <utility>

#include "process/process.h"

namespace process_test {

// A child running one shell script.
inline process::SpawnOptions sh(std::string script) {
  process::SpawnOptions o;
  o.program = "/bin/sh";
  o.args = {"-c", std::move(script)};
  return o;
}

}  // namespace process_test
