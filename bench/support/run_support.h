#pragma once
// Peers run as child programs by the benchmarks: started, waited for, and judged by their exit.

#include <string>
#include <utility>
#include <vector>

#include "process/process.h"

namespace bench_support {

// Runs the program with its standard streams on the null device; true when it exited with 0.
inline bool run_ok(const std::string& program, std::vector<std::string> args) {
  process::SpawnOptions o;
  o.program = program;
  o.args = std::move(args);
  int err = 0;
  auto r = process::run_captured(std::move(o), err);
  return r && r->status.success();
}

}  // namespace bench_support
