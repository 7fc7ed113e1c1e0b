#pragma once
// Hand-written searches for the few rule patterns whose backtracking grows with the square of
// the text (each failing start position rescans the rest of the text). Each gives exactly the
// answer of its pattern, in time linear in the text; the tests check them against the pattern.

#include <optional>
#include <span>
#include <string_view>

namespace agent_planner {

// Whether text matches (?i)\b(create|make|generate|build)\s+(?:a\s+)?(?:\w+\s+)*video\b, for a
// text already lower-cased.
bool matches_make_video(std::string_view lower_text);

// The shape (?i)LEAD(?: OPTIONAL)? (.+?) (?:END|END...): the capture of the leftmost match,
// the leads being the pattern's start with and without its optional words (and the space
// before the capture), each ending with its leading space.
struct LazyCaptureRule {
  std::string_view long_lead, short_lead;
  std::span<const std::string_view> endings;
};
std::optional<std::string_view> lazy_capture(std::string_view text, const LazyCaptureRule& rule);

// Capture 1 of (?i)remove all(?: the)? (.+?) (?:where|when|that|from) at its leftmost match.
std::optional<std::string_view> remove_all_capture(std::string_view text);
// Capture 1 of (?i)cut out(?: all)? (.+?) (?:from|in|where).
std::optional<std::string_view> cut_out_capture(std::string_view text);
// Capture 1 of (?i)where (?:a )?(.+?) (?:was|appears|is present).
std::optional<std::string_view> where_capture(std::string_view text);
// Capture 1 of (?i)saying\s+(\S+(?:\s+\S+)*?)(?:\s+at|\s+from|$).
std::optional<std::string_view> saying_words_capture(std::string_view text);

}  // namespace agent_planner
