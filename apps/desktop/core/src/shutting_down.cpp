/*
 * Defines the process-wide shutdown flag, which starts out false.
 */
#include "desktop/shutting_down.h"

namespace desktop {

std::atomic<bool> shutting_down{false};

}  // namespace desktop
