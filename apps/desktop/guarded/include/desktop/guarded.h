#pragma once
// The program's values behind a lock that stays poisoned use the shared one.

#include "base/guarded.h"

namespace desktop {

using base::Guarded;

}  // namespace desktop
