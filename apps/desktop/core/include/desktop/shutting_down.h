#pragma once
// The program's one "exit has begun" flag: launches and the bootstrap look at it so that nothing
// new starts once the window layer asked to end.

#include <atomic>

namespace desktop {

// Raised by the run-event hook on the first exit request; never cleared.
extern std::atomic<bool> shutting_down;

}  // namespace desktop
