/*
 * Decodes UTF-8 and trims Unicode white space from both ends of a text without copying it.
 * Trimming isolates one sequence at an end and passes it through the decoder, so ill-formed bytes
 * stop it.
 */
#include "text_color.h"

namespace text_render {

std::u32string decode_utf8(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(s[i]);
    // The lead byte's high bits give the sequence length; 0 marks a byte that cannot start one,
    // such as a stray continuation byte.
    int len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    bool ok = len > 0 && i + len <= s.size();
    for (int k = 1; ok && k < len; ++k) {
      auto cb = static_cast<unsigned char>(s[i + k]);
      ok = (cb & 0xC0) == 0x80;
      cp = (cp << 6) | (cb & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are ill-formed too.
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    // The minimum is indexed by length: C0 80 decodes to 0, below the 0x80 required of two bytes,
    // and is rejected.
    if (ok && (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
    if (!ok) {
      out.push_back(U'\uFFFD');
      // Only one byte is skipped, so valid text after a broken sequence survives: E2 82 41 gives
      // U+FFFD twice and then "A".
      ++i;
      continue;
    }
    out.push_back(cp);
    i += len;
  }
  return out;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

std::string_view trim_white_space(std::string_view text) {
  // Work on code point boundaries: decode the ends one sequence at a time.
  auto lead_len = [](unsigned char b) {
    return b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
  };
  while (!text.empty()) {
    std::size_t n = std::min<std::size_t>(lead_len(static_cast<unsigned char>(text[0])), text.size());
    auto cps = decode_utf8(text.substr(0, n));
    if (cps.size() != 1 || !is_white_space(cps[0])) break;
    text.remove_prefix(n);
  }
  while (!text.empty()) {
    std::size_t start = text.size() - 1;
    // Steps back over continuation bytes to a possible lead byte, looking at four bytes at most.
    // For a final E3 80 80 it stops at E3, and the three bytes decode to U+3000 and are removed
    // together.
    while (start > 0 && text.size() - start < 4 &&
           (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
      --start;
    auto cps = decode_utf8(text.substr(start));
    if (cps.size() != 1 || !is_white_space(cps[0])) break;
    text.remove_suffix(text.size() - start);
  }
  return text;
}

}  // namespace text_render
