/*
 * Converts a colour text to the renderer's scales and cuts a text into lines that are views into
 * the caller's buffer.
 */
#include "text_color.h"

#include "base/css_color.h"

namespace text_render {

TextColor parse_text_color(std::string_view text) {
  const auto c = base::parse_css_color(text);
  if (!c) return {};
  return {c->r / 255.0f, c->g / 255.0f, c->b / 255.0f, static_cast<float>(c->a)};
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (;;) {
    auto nl = text.find('\n');
    // Without a further newline, substr takes all that is left, so empty text still gives one
    // empty line.
    lines.push_back(text.substr(0, nl));
    if (nl == std::string_view::npos) return lines;
    text.remove_prefix(nl + 1);
  }
}

}  // namespace text_render
