#pragma once
// parse_decimal under its old name, for the modules not moved to base/decimal.h yet.

#include "base/decimal.h"

namespace jsonio {

using base::parse_decimal;

}  // namespace jsonio
