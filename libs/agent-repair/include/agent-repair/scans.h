#pragma once
// Hand-written searches for the few rule patterns whose backtracking grows with the square of
// the text (each failing start position rescans the rest of the text). Each gives exactly the
// answer of its pattern, in time linear in the text; the tests check them against the pattern.

#include <optional>
#include <string_view>

namespace agent_repair {

// Whether text matches (?i)\b(create|make|generate|build)\s+(?:a\s+)?(?:\w+\s+)*video\b, for a
// text already lower-cased.
bool matches_make_video(std::string_view lower_text);

// Capture 1 of (?i)remove all(?: the)? (.+?) (?:where|when|that|from) at its leftmost match.
std::optional<std::string_view> remove_all_capture(std::string_view text);

}  // namespace agent_repair
