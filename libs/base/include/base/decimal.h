#pragma once
// The strict decimal reader shared by every reader of numbers in text (ffprobe's fields, curve
// points, name tags): an optional sign, digits with an optional point and an optional exponent,
// or the words inf, infinity and nan in any letter case. Nothing else, not even white space;
// strtod would also take hexadecimal, "nan(...)" and leading blanks. Correctly rounded; a
// magnitude past the double range reads as infinity, one below it as zero.

#include <optional>
#include <string_view>

namespace base {

std::optional<double> parse_decimal(std::string_view text);

}  // namespace base
