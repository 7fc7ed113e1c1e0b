#pragma once
// Name tags: states an element kind has no field for, kept as bracketed tokens in its name.
//   flag form  "[tag]"         e.g. "[muted]"
//   value form "[tag=value]"   e.g. "[speed=1.500]" (values written with three decimals)
// Tags are matched exactly, with case. A written tag goes at the end, after one space.
// The editor commands write them and element_states.h reads them, both through this file.

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/decimal.h"
#include "base/text.h"

namespace project_model {

// The tag names.
inline constexpr std::string_view kTagMuted = "muted";
inline constexpr std::string_view kTagLoop = "loop";
inline constexpr std::string_view kTagAudioDetached = "audio_detached";
inline constexpr std::string_view kTagFreeze = "freeze";      // value: source seconds
inline constexpr std::string_view kTagReversed = "reversed";
inline constexpr std::string_view kTagSpeed = "speed";        // value: the speed factor
inline constexpr std::string_view kTagFadeIn = "fade_in";     // value: seconds
inline constexpr std::string_view kTagFadeOut = "fade_out";   // value: seconds

// The states that visual elements hold as fields; setting any of them clears all four tags.
inline constexpr std::array<std::string_view, 4> kStateTags = {kTagMuted, kTagLoop, kTagAudioDetached,
                                                               kTagFreeze};

// True when "[tag]" occurs anywhere (the value form does not count).
bool has_name_tag(std::string_view name, std::string_view tag);
// Removes every flag and every value form of each tag (in the order given), then trims
// Unicode white space from both ends once.
std::string strip_name_tags(std::string_view name, std::span<const std::string_view> tags);
std::string strip_name_tag(std::string_view name, std::string_view tag);
std::string toggle_name_tag(std::string_view name, std::string_view tag);
std::string set_name_flag(std::string_view name, std::string_view tag, bool on);
std::string set_value_tag(std::string_view name, std::string_view tag, double value);
// " [tag=value]" appended, earlier ones of the same tag kept (fades accumulate this way).
std::string append_value_tag(std::string_view name, std::string_view tag, double value);

// The value of the first / last "[tag=value]" whose value reads as a decimal; a value form
// without its closing bracket or with an unreadable value is passed over.
std::optional<double> first_value_tag(std::string_view name, std::string_view tag);
std::optional<double> last_value_tag(std::string_view name, std::string_view tag);

// Unicode White_Space removed from both ends (UTF-8).
using base::trim_white_space;
// A float in fixed notation with three decimals, correctly rounded ("1.500", "-0.250");
// non-finite values read "NaN", "inf", "-inf".
std::string three_decimals(double x);
// The strict decimal reader of the JSON layer.
using base::parse_decimal;

}  // namespace project_model
