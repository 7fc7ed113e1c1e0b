#pragma once
// Name tags: states an element kind has no field for, kept as bracketed tokens in its name.
//   flag form  "[tag]"         e.g. "[muted]"
//   value form "[tag=value]"   e.g. "[speed=1.500]" (values written with three decimals)
// Tags are matched exactly, with case. A written tag goes at the end, after one space.

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "jsonio/decimal.h"
#include "jsonio/text.h"

namespace editor_commands {

// The states that visual elements hold as fields; setting any of them clears all four tags.
inline constexpr std::array<std::string_view, 4> kStateTags = {"muted", "loop", "audio_detached",
                                                               "freeze"};

// True when "[tag]" occurs anywhere (the value form does not count).
bool has_name_tag(std::string_view name, std::string_view tag);
// Removes every flag and every value form of each tag (in the order given), then trims
// Unicode white space from both ends once.
std::string strip_name_tags(std::string_view name, std::span<const std::string_view> tags);
std::string strip_name_tag(std::string_view name, std::string_view tag);
std::string toggle_name_tag(std::string_view name, std::string_view tag);
std::string set_name_flag(std::string_view name, std::string_view tag, bool on);
std::string set_value_tag(std::string_view name, std::string_view tag, double value);

// Unicode White_Space removed from both ends (UTF-8).
using jsonio::trim_white_space;
// A float in fixed notation with three decimals, correctly rounded ("1.500", "-0.250");
// non-finite values read "NaN", "inf", "-inf".
std::string three_decimals(double x);
// The strict decimal reader of the JSON layer.
using jsonio::parse_decimal;

}  // namespace editor_commands
