#pragma once
// The history map sits behind the shared lock that stays poisoned: once a holder failed while
// holding it the map must not be trusted, so every later caller is refused until the program
// restarts.

#include "base/guarded.h"

namespace editor_commands {

using base::Guarded;

}  // namespace editor_commands
