#pragma once
// The one reader of colour texts ("transparent", "#rrggbb", "#rrggbbaa") that the preview, the
// export, element and text colours all share, so that they cannot read one text two ways.

#include <cstdint>
#include <optional>
#include <string_view>

namespace base {

struct Rgba8 {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
  friend bool operator==(const Rgba8&, const Rgba8&) = default;
};

// Exactly "transparent" (case-sensitive) is (0, 0, 0, 0). Otherwise one leading "#" is dropped and
// six bytes are red, green, blue (alpha 255), eight bytes red, green, blue, alpha. Each pair is
// two hexadecimal digits in either case, or "+" and one digit (its value); a pair that does not
// read, one holding a non-ASCII byte included, gives 0 for red, green and blue and 255 for alpha.
// Any other length, the empty text and colour names included, is none: each caller has its own
// default colour.
std::optional<Rgba8> parse_css_color(std::string_view text);

}  // namespace base
