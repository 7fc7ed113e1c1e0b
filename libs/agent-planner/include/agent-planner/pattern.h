#pragma once
// The one regular-expression wrapper of the assistant's text rules (PCRE2, 8-bit, UTF + UCP).
//
// Every pattern is compiled with the Unicode meaning of \b \s \S \d \w \W and of case folding
// under (?i); "$" is the end of the whole text (never the place before a final line feed), "^"
// its start, and the newline is LF. A Pattern compiles in its constructor, so a function-local
// static gives the once-per-process build that every caller waits for; afterwards it is only
// read, from any thread. Searches use the JIT with a per-thread stack sized for long texts.
//
// An engine error (match limit, depth limit, JIT stack) and a text that is not UTF-8 are logged
// as one line and answered as "no result" (no match, no matches, no pieces): callers see no
// match rather than a crash, and the log shows that it happened.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace agent_planner {

// One match: the whole match and each capture group (an unset group is absent).
struct Match {
  std::size_t begin = 0;  // byte offsets of the whole match in the searched text
  std::size_t end = 0;
  std::vector<std::optional<std::string_view>> groups;  // groups[0] is the whole match

  std::string_view text() const { return *groups[0]; }
  // Group i's text, or none when the group did not take part (or does not exist).
  std::optional<std::string_view> group(std::size_t i) const {
    return i < groups.size() ? groups[i] : std::nullopt;
  }
};

class Pattern {
 public:
  // Compiles source; a pattern that does not compile is a broken build of this program, so it
  // throws std::logic_error whose text is the name ("help regex").
  Pattern(std::string_view name, std::string_view source);
  ~Pattern();
  Pattern(const Pattern&) = delete;
  Pattern& operator=(const Pattern&) = delete;

  const std::string& name() const { return name_; }

  // Whether the pattern matches anywhere in text (or at its anchors).
  bool matches(std::string_view text) const;
  // The leftmost match with its captures.
  std::optional<Match> first_match(std::string_view text) const;
  // Every non-overlapping match, left to right (an empty match advances by one character).
  std::vector<Match> all_matches(std::string_view text) const;
  // The pieces of text between matches, in order (n matches give n + 1 pieces).
  std::vector<std::string_view> split(std::string_view text) const;

 private:
  // One search from byte offset start; none for no match or an engine error (logged).
  std::optional<Match> search(std::string_view text, std::size_t start, bool captures) const;

  std::string name_;
  void* code_ = nullptr;  // pcre2_code_8
};

}  // namespace agent_planner
