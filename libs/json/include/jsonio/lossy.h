#pragma once
// utf8_lossy under its old name, for the modules not moved to base/text.h yet.

#include "base/text.h"

namespace jsonio {

using base::utf8_lossy;

}  // namespace jsonio
