/*
 * Provides the UTF-8 text operations used for matching and labels. Full case mapping goes through
 * ICU by way of one shared helper that collects the output and handles failure, while the ASCII
 * variant and the scalar cutter work directly on bytes.
 */
#include "agent-planner/unicode.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/utf8.h>

#include <cstdio>

namespace agent_planner {
namespace {

// The root locale: never the process locale, which would change "I" under a Turkish one.
constexpr const char* kRoot = "";

// Falls back to the unchanged input when ICU reports a failure, so callers get text in either case
// and need no error path.
template <class F>
std::string map_case(std::string_view text, F&& map) {
  std::string out;
  // Only a starting size: a case mapping can change the number of bytes.
  out.reserve(text.size());
  icu::StringByteSink<std::string> sink(&out);
  UErrorCode err = U_ZERO_ERROR;
  map(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink, err);
  if (U_FAILURE(err)) {
    std::fprintf(stderr, "[zephrak] internal error: case mapping failed: %s\n", u_errorName(err));
    return std::string(text);
  }
  return out;
}

}  // namespace

std::string lower(std::string_view text) {
  return map_case(text, [](icu::StringPiece s, icu::ByteSink& sink, UErrorCode& err) {
    icu::CaseMap::utf8ToLower(kRoot, 0, s, sink, nullptr, err);
  });
}

// Every byte of a multi-byte UTF-8 character is 0x80 or above, so non-ASCII text passes through
// unchanged and the length stays the same.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string upper_first(std::string_view word) {
  if (word.empty()) return std::string();
  int32_t i = 0;
  // Moves i past the first character, not the first byte: for "éa" it becomes 2. The mapped head
  // can differ in length, as "ß" becomes "SS", so the rest is appended instead of overwritten in
  // place.
  U8_FWD_1(word.data(), i, static_cast<int32_t>(word.size()));
  std::string head = map_case(word.substr(0, static_cast<std::size_t>(i)),
                              [](icu::StringPiece s, icu::ByteSink& sink, UErrorCode& err) {
                                icu::CaseMap::utf8ToUpper(kRoot, 0, s, sink, nullptr, err);
                              });
  head.append(word.substr(static_cast<std::size_t>(i)));
  return head;
}

// Steps over a lead byte and then its continuation bytes (10xxxxxx), so a character is not split:
// "aéb" with n = 2 gives the 3 bytes of "aé". The result is a view into text and must not outlive
// it.
std::string_view first_scalars(std::string_view text, std::size_t n) {
  std::size_t at = 0;
  for (std::size_t count = 0; at < text.size() && count < n; ++count) {
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
  }
  return text.substr(0, at);
}

}  // namespace agent_planner
