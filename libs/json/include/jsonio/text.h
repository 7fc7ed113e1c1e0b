#pragma once
// The text helpers under their old names, for the modules not moved to base/text.h yet.

#include "base/text.h"

namespace jsonio {

using base::trim_white_space;
using base::valid_utf8;
using base::white_space_at;

}  // namespace jsonio
