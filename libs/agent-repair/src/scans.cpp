#include "agent-repair/scans.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <vector>

#include "jsonio/text.h"

namespace agent_repair {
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

// \s in the engine's Unicode mode is the White_Space set.
std::size_t blanks_from(std::string_view s, std::size_t i) {
  std::size_t j = i;
  while (j < s.size()) {
    std::size_t w = jsonio::white_space_at(s, j);
    if (!w) break;
    j += w;
  }
  return j;
}

bool ascii_iequal_at(std::string_view s, std::size_t i, std::string_view word) {
  if (i + word.size() > s.size()) return false;
  for (std::size_t k = 0; k < word.size(); ++k) {
    char c = s[i + k];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != word[k]) return false;
  }
  return true;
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

std::optional<std::string_view> remove_all_capture(std::string_view s) {
  static constexpr std::array<std::string_view, 4> kEnds{" where", " when", " that", " from"};
  // Every place where a terminator begins, in order; a capture ends at the first one that
  // leaves it at least one character on its line.
  std::vector<std::size_t> ends, line_ends;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\n') line_ends.push_back(i);
    if (s[i] != ' ') continue;
    for (std::string_view e : kEnds) {
      if (ascii_iequal_at(s, i, e)) {
        ends.push_back(i);
        break;
      }
    }
  }
  auto capture_from = [&](std::size_t start) -> std::optional<std::string_view> {
    // The capture holds one character or more, then runs lazily to the first terminator.
    if (start >= s.size() || s[start] == '\n') return std::nullopt;
    std::size_t first = start + 1;
    while (first < s.size() && (static_cast<unsigned char>(s[first]) & 0xC0) == 0x80) ++first;
    auto it = std::lower_bound(ends.begin(), ends.end(), first);
    if (it == ends.end()) return std::nullopt;
    auto line_end = std::lower_bound(line_ends.begin(), line_ends.end(), start);
    if (line_end != line_ends.end() && *line_end < *it) return std::nullopt;
    return s.substr(start, *it - start);
  };
  for (std::size_t i = 0; i + 10 <= s.size(); ++i) {
    if (!ascii_iequal_at(s, i, "remove all")) continue;
    std::size_t after = i + 10;
    if (ascii_iequal_at(s, after, " the ")) {
      if (auto c = capture_from(after + 5)) return c;
    }
    if (after < s.size() && s[after] == ' ') {
      if (auto c = capture_from(after + 1)) return c;
    }
  }
  return std::nullopt;
}

}  // namespace agent_repair
