#include "base/css_color.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(CssColor, Forms) {
  struct Case {
    std::string_view text;
    std::optional<Rgba8> want;
  };
  const Case cases[] = {
      {"transparent", Rgba8{0, 0, 0, 0}},
      {"Transparent", std::nullopt},  // matched exactly, and 11 bytes is no hexadecimal form
      {" transparent", std::nullopt},
      {"#ff8000", Rgba8{255, 128, 0, 255}},
      {"FF8000", Rgba8{255, 128, 0, 255}},
      {"#ff800080", Rgba8{255, 128, 0, 128}},
      {"", std::nullopt},
      {"#", std::nullopt},
      {"#f80", std::nullopt},
      {"red", std::nullopt},
      {"##ff0000", std::nullopt},  // only one "#" is dropped
      {"rgb(1,2,3)", std::nullopt},
      {"#+f+f+f", Rgba8{15, 15, 15, 255}},
      // A pair that does not read: 0 for a colour channel, 255 for alpha.
      {"#gg8000", Rgba8{0, 128, 0, 255}},
      {"#ff8000zz", Rgba8{255, 128, 0, 255}},
      {"f+0000", Rgba8{0, 0, 0, 255}},
      {"++0000", Rgba8{0, 0, 0, 255}},
      {"-f0000", Rgba8{0, 0, 0, 255}},
      // Lengths count bytes; a pair holding a byte outside ASCII does not read.
      {"\xc3\xa9" "ff00", Rgba8{0, 255, 0, 255}},
      {"a\xc3\xa9" "fff", Rgba8{0, 0, 255, 255}},
      {"#\xc3\xa9" "f8000", std::nullopt},  // seven bytes
      {"ffffff\xc3\xa9", Rgba8{255, 255, 255, 255}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_css_color(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace base
