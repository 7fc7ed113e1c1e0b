/*
 * Counts the CPUs in the calling thread's affinity mask; failing that, takes the hardware count,
 * or 1.
 */
#include "base/cores.h"

#include <sched.h>

#include <thread>

namespace base {

unsigned usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  const unsigned n = std::thread::hardware_concurrency();
  return n ? n : 1;
}

}  // namespace base
