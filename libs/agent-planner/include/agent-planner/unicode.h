#pragma once
// Unicode text helpers of the assistant's text rules (ICU, root locale). Trimming is base's
// trim_white_space; lengths are UTF-8 bytes unless a rule says characters.

#include <cstddef>
#include <string>
#include <string_view>

namespace agent_planner {

// The full Unicode lower-case mapping in the root locale, whatever the process locale is
// ("İ" gives "i̇", the Kelvin sign gives "k"). Text that ICU refuses (never valid UTF-8) is
// logged and comes back unchanged.
std::string lower(std::string_view text);

// ASCII letters A-Z to a-z; every other byte unchanged.
std::string ascii_lower(std::string_view text);

// The word with its first character upper-cased by the full mapping (which may give several
// characters: "ß" gives "SS") and the rest unchanged.
std::string upper_first(std::string_view word);

// The first n Unicode scalar values of valid UTF-8 text (all of it when shorter).
std::string_view first_scalars(std::string_view text, std::size_t n);

}  // namespace agent_planner
