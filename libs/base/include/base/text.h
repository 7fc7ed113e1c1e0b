#pragma once
// Text helpers that readers of outside input share: UTF-8 validity, Unicode white space, and
// bytes made into UTF-8 text whatever they hold (paths, names from the system).

#include <cstddef>
#include <string>
#include <string_view>

namespace base {

// Whether bytes are well-formed UTF-8 (no overlong forms, surrogates or code points past
// U+10FFFF).
bool valid_utf8(std::string_view bytes);

// Byte length of the Unicode White_Space character that starts at s[i] (UTF-8), or 0.
std::size_t white_space_at(std::string_view s, std::size_t i);

// s without Unicode White_Space at either end.
std::string_view trim_white_space(std::string_view s);

// bytes as UTF-8 text: each maximal invalid sequence becomes one U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace base
