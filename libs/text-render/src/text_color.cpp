#include "text_color.h"

#include <optional>

namespace text_render {
namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An unsigned hexadecimal number of two bytes, the first of which may be "+".
std::optional<int> read_pair(std::string_view pair) {
  int lo = hex_digit(pair[1]);
  if (lo < 0) return std::nullopt;
  if (pair[0] == '+') return lo;
  int hi = hex_digit(pair[0]);
  if (hi < 0) return std::nullopt;
  return hi * 16 + lo;
}

}  // namespace

TextColor parse_text_color(std::string_view text) {
  if (text == "transparent") return {0, 0, 0, 0};
  if (!text.empty() && text.front() == '#') text.remove_prefix(1);
  if (text.size() != 6 && text.size() != 8) return {};
  auto channel = [&](std::size_t i, float bad) {
    auto v = read_pair(text.substr(2 * i, 2));
    return v ? static_cast<float>(*v) : bad;
  };
  TextColor c;
  c.r = channel(0, 0) / 255.0f;
  c.g = channel(1, 0) / 255.0f;
  c.b = channel(2, 0) / 255.0f;
  c.a = text.size() == 8 ? channel(3, 255) : 255.0f;
  return c;
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (;;) {
    auto nl = text.find('\n');
    lines.push_back(text.substr(0, nl));
    if (nl == std::string_view::npos) return lines;
    text.remove_prefix(nl + 1);
  }
}

}  // namespace text_render
