#pragma once
// The cores this process may run on: the affinity mask it was started with (taskset, cgroup
// cpusets), not the machine's count. Threads sized for the machine on two allowed cores only
// take turns and hold frames in flight for nothing.

namespace base {

// At least 1.
unsigned usable_cores();

}  // namespace base
