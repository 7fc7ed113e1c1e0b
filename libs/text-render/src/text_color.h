#pragma once
// The colour of a text element and the small text helpers of its layout.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace text_render {

// Red, green and blue as fractions 0 to 1, alpha on the scale 0 to 255.
struct TextColor {
  float r = 1, g = 1, b = 1, a = 255;
  bool operator==(const TextColor&) const = default;
};

// The shared colour reader (base::parse_css_color); a text it cannot read is white.
TextColor parse_text_color(std::string_view text);

// The code points of UTF-8 text; an ill-formed sequence gives U+FFFD.
std::u32string decode_utf8(std::string_view text);

// Unicode White_Space.
bool is_white_space(char32_t c);
std::string_view trim_white_space(std::string_view text);

// Pieces between every "\n" (a trailing "\n" gives an empty last piece).
std::vector<std::string_view> split_lines(std::string_view text);

}  // namespace text_render
