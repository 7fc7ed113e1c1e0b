#include "agent-planner/scans.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <vector>

#include "base/text.h"

namespace agent_planner {
namespace {

// The engine's Unicode \w: letters, numbers and the underscore.
bool word_at(std::string_view s, std::size_t i, std::size_t* len) {
  UChar32 c = 0;
  std::int32_t at = static_cast<std::int32_t>(i);
  U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), at, static_cast<std::int32_t>(s.size()), c);
  *len = static_cast<std::size_t>(at) - i;
  if (c < 0) return false;
  return c == '_' || (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}

bool word_before(std::string_view s, std::size_t i) {
  if (i == 0) return false;
  std::size_t start = i - 1;
  while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
  std::size_t len = 0;
  return word_at(s, start, &len);
}

bool word_char_at(std::string_view s, std::size_t i) {
  std::size_t len = 0;
  return i < s.size() && word_at(s, i, &len);
}

// \s in the engine's Unicode mode: the White_Space set and U+180E, which the engine still
// counts as a space.
std::size_t pattern_space_at(std::string_view s, std::size_t i) {
  if (std::size_t w = base::white_space_at(s, i)) return w;
  return s.compare(i, 3, "\xE1\xA0\x8E") == 0 ? 3 : 0;
}

std::size_t blanks_from(std::string_view s, std::size_t i) {
  std::size_t j = i;
  while (j < s.size()) {
    std::size_t w = pattern_space_at(s, j);
    if (!w) break;
    j += w;
  }
  return j;
}

// The end of the run of characters outside \s that starts at i.
std::size_t non_blanks_from(std::string_view s, std::size_t i) {
  std::size_t j = i;
  while (j < s.size() && !pattern_space_at(s, j)) {
    ++j;
    while (j < s.size() && (static_cast<unsigned char>(s[j]) & 0xC0) == 0x80) ++j;
  }
  return j;
}

// The bytes of s at i that (?i) matches against a lower-case ASCII word, or 0. Besides the
// two ASCII cases the engine folds the long s (U+017F) onto "s" and the Kelvin sign (U+212A)
// onto "k".
std::size_t caseless_at(std::string_view s, std::size_t i, std::string_view word) {
  std::size_t at = i;
  for (char w : word) {
    if (at >= s.size()) return 0;
    char c = s[at];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == w) {
      ++at;
    } else if (w == 's' && s.compare(at, 2, "\xC5\xBF") == 0) {
      at += 2;
    } else if (w == 'k' && s.compare(at, 3, "\xE2\x84\xAA") == 0) {
      at += 3;
    } else {
      return 0;
    }
  }
  return at - i;
}

}  // namespace

bool matches_make_video(std::string_view s) {
  static constexpr std::array<std::string_view, 4> kVerbs{"create", "make", "generate", "build"};
  // Token starts visited by earlier chains all failed; a chain that reaches one fails too, so
  // every token start is walked once.
  std::size_t explored_until = 0;
  bool explored = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
    std::size_t verb_end = 0;
    for (std::string_view v : kVerbs) {
      if (s.compare(i, v.size(), v) == 0) {
        verb_end = i + v.size();
        break;
      }
    }
    if (!verb_end || word_before(s, i)) continue;
    std::size_t at = blanks_from(s, verb_end);
    if (at == verb_end) continue;
    // Walk the tokens: "video" then a non-word ends in a match; a token of word characters
    // followed by blanks goes on; anything else ends the chain.
    while (at < s.size()) {
      if (explored && at <= explored_until) break;
      if (s.compare(at, 5, "video") == 0 && !word_char_at(s, at + 5)) return true;
      explored = true;
      explored_until = at;
      std::size_t j = at, len = 0;
      while (j < s.size() && word_at(s, j, &len)) j += len;
      if (j == at) break;
      std::size_t next = blanks_from(s, j);
      if (next == j) break;
      at = next;
    }
  }
  return false;
}

std::optional<std::string_view> lazy_capture(std::string_view s, const LazyCaptureRule& rule) {
  // Every place where an ending begins, in order; a capture ends at the first one that leaves
  // it at least one character on its line.
  std::vector<std::size_t> ends, line_ends;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\n') line_ends.push_back(i);
    if (s[i] != ' ') continue;
    for (std::string_view e : rule.endings) {
      if (caseless_at(s, i, e)) {
        ends.push_back(i);
        break;
      }
    }
  }
  auto capture_from = [&](std::size_t start) -> std::optional<std::string_view> {
    // The capture holds one character or more, then runs lazily to the first ending.
    if (start >= s.size() || s[start] == '\n') return std::nullopt;
    std::size_t first = start + 1;
    while (first < s.size() && (static_cast<unsigned char>(s[first]) & 0xC0) == 0x80) ++first;
    auto it = std::lower_bound(ends.begin(), ends.end(), first);
    if (it == ends.end()) return std::nullopt;
    auto line_end = std::lower_bound(line_ends.begin(), line_ends.end(), start);
    if (line_end != line_ends.end() && *line_end < *it) return std::nullopt;
    return s.substr(start, *it - start);
  };
  for (std::size_t i = 0; i < s.size(); ++i) {
    // The optional words are greedy: the longer lead is tried first at each place.
    for (std::string_view lead : {rule.long_lead, rule.short_lead}) {
      if (std::size_t n = caseless_at(s, i, lead)) {
        if (auto c = capture_from(i + n)) return c;
      }
    }
  }
  return std::nullopt;
}

std::optional<std::string_view> remove_all_capture(std::string_view s) {
  static constexpr std::array<std::string_view, 4> kEnds{" where", " when", " that", " from"};
  return lazy_capture(s, {"remove all the ", "remove all ", kEnds});
}

std::optional<std::string_view> cut_out_capture(std::string_view s) {
  static constexpr std::array<std::string_view, 3> kEnds{" from", " in", " where"};
  return lazy_capture(s, {"cut out all ", "cut out ", kEnds});
}

std::optional<std::string_view> where_capture(std::string_view s) {
  static constexpr std::array<std::string_view, 3> kEnds{" was", " appears", " is present"};
  return lazy_capture(s, {"where a ", "where ", kEnds});
}

std::optional<std::string_view> saying_words_capture(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const std::size_t n = caseless_at(s, i, "saying");
    if (!n) continue;
    const std::size_t first = blanks_from(s, i + n);
    if (first == i + n || first == s.size()) continue;
    // Walk the words: each word's end may close the capture (the text ends there, or blanks
    // and "at" or "from" follow); blanks that run to the end close nothing. A later "saying"
    // would walk the same word ends, so a walk that fails means no match at all.
    std::size_t end = non_blanks_from(s, first);
    while (true) {
      if (end == s.size()) return s.substr(first, end - first);
      const std::size_t next = blanks_from(s, end);
      if (next == s.size()) return std::nullopt;
      if (caseless_at(s, next, "at") || caseless_at(s, next, "from")) return s.substr(first, end - first);
      end = non_blanks_from(s, next);
    }
  }
  return std::nullopt;
}

}  // namespace agent_planner
