/*
 * Validates, trims and repairs UTF-8 held in plain byte strings. The validator and the repairer
 * each decode on their own, while the trimmer relies on white_space_at for both ends. Nothing is
 * kept between calls, and lengths and offsets count bytes, not characters.
 */
#include "base/text.h"

#include <cstdint>

namespace base {

bool valid_utf8(std::string_view s) {
  std::size_t i = 0, n = s.size();
  while (i < n) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len;
    std::uint32_t cp;
    if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    // Checked before the tail is read, so a sequence cut short by the end is refused, not read
    // past.
    if (i + len > n) return false;
    for (std::size_t k = 1; k < len; ++k) {
      auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    // The bit patterns alone let overlong forms through: C0 AF decodes to 0x2F, which fits in one
    // byte, so it is refused here.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
        cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += len;
  }
  return true;
}

// Answers the byte length of the white space character starting at i, or 0 when there is none. i
// must be below s.size(), as the first byte is read unchecked.
std::size_t white_space_at(std::string_view s, std::size_t i) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const std::size_t left = s.size() - i;
  unsigned char c = b(i);
  if (c == 0x20 || (c >= 0x09 && c <= 0x0d)) return 1;
  if (c == 0xc2 && left >= 2 && (b(i + 1) == 0x85 || b(i + 1) == 0xa0)) return 2;
  if (left < 3) return 0;
  unsigned char c1 = b(i + 1), c2 = b(i + 2);
  if (c == 0xe1 && c1 == 0x9a && c2 == 0x80) return 3;  // U+1680
  if (c == 0xe2 && c1 == 0x80 &&
      ((c2 >= 0x80 && c2 <= 0x8a) || c2 == 0xa8 || c2 == 0xa9 || c2 == 0xaf))
    return 3;                                           // U+2000..200A, 2028, 2029, 202F
  if (c == 0xe2 && c1 == 0x81 && c2 == 0x9f) return 3;  // U+205F
  if (c == 0xe3 && c1 == 0x80 && c2 == 0x80) return 3;  // U+3000
  return 0;
}

std::string_view trim_white_space(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e) {
    std::size_t n = white_space_at(s, b);
    if (n == 0) break;
    b += n;
  }
  while (e > b) {
    std::size_t n = 0;
    // Tries the last one, two, then three bytes, and a match must end exactly at e. With C2 A0 at
    // the end, A0 alone gives 0, then C2 A0 gives 2 and both go.
    for (std::size_t len = 1; len <= 3 && len <= e - b; ++len) {
      if (white_space_at(s.substr(0, e), e - len) == len) {
        n = len;
        break;
      }
    }
    if (n == 0) break;
    e -= n;
  }
  return s.substr(b, e - b);
}

std::string utf8_lossy(std::string_view s) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  while (i < s.size()) {
    unsigned char c = byte(i);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    std::size_t need = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      need = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      need = 2;
      // Narrowing the second byte keeps out overlong forms (E0, F0), surrogates (ED) and values
      // past U+10FFFF (F4).
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      need = 3;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      out += kReplacement;
      ++i;
      continue;
    }
    // The longest prefix of a valid sequence is replaced by one U+FFFD.
    std::size_t k = 1;
    for (; k <= need && i + k < s.size(); ++k) {
      unsigned char b = byte(i + k);
      unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
      if (b < l || b > h) break;
    }
    if (k == need + 1) {
      out.append(s.substr(i, k));
    } else {
      out += kReplacement;
    }
    // k is at least 1, so the loop advances. The byte that broke a sequence is read again as a new
    // start: E2 82 41 gives one U+FFFD, then A.
    i += k;
  }
  return out;
}

}  // namespace base
