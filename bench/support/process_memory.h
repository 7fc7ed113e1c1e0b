#pragma once
// This process's memory as the kernel counts it, for the benchmarks' memory counters.
#include <fstream>
#include <string>

namespace bench_support {

// A "Vm…" line of /proc/self/status in KiB ("VmRSS", "VmHWM"); 0 when it is not there.
inline long status_kib(const std::string& field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string key = field + ":";
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
  return 0;
}

// Starts the peak ("VmHWM") again from what is resident now.
inline void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace bench_support
