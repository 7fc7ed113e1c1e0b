#include "base/css_color.h"

namespace base {
namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::uint8_t> read_pair(char a, char b) {
  const int lo = hex_digit(b);
  if (lo < 0) return std::nullopt;
  if (a == '+') return static_cast<std::uint8_t>(lo);
  const int hi = hex_digit(a);
  if (hi < 0) return std::nullopt;
  return static_cast<std::uint8_t>(hi * 16 + lo);
}

}  // namespace

std::optional<Rgba8> parse_css_color(std::string_view text) {
  if (text == "transparent") return Rgba8{0, 0, 0, 0};
  if (!text.empty() && text.front() == '#') text.remove_prefix(1);
  // Bytes, not characters: the export has always counted so, and a character outside ASCII
  // cannot be a digit anyway.
  if (text.size() != 6 && text.size() != 8) return std::nullopt;
  auto channel = [&](std::size_t i, std::uint8_t bad) {
    return read_pair(text[2 * i], text[2 * i + 1]).value_or(bad);
  };
  return Rgba8{channel(0, 0), channel(1, 0), channel(2, 0), text.size() == 8 ? channel(3, 255) : std::uint8_t{255}};
}

}  // namespace base
