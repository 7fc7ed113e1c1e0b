#include <gtest/gtest.h>

#include "text_color.h"

namespace text_render {
namespace {

TEST(TextColor, ReadsEveryForm) {
  struct Case {
    const char* text;
    TextColor want;
  };
  const Case cases[] = {
      {"transparent", {0, 0, 0, 0}},
      {"TRANSPARENT", {1, 1, 1, 255}},  // matched exactly
      {"#ff0000", {1, 0, 0, 255}},
      {"ff000080", {1, 0, 0, 128}},
      {"#00FF0040", {0, 1, 0, 64}},
      {"red", {1, 1, 1, 255}},
      {"#f00", {1, 1, 1, 255}},
      {"rgb(255,0,0)", {1, 1, 1, 255}},
      {"", {1, 1, 1, 255}},
      {"##ff0000", {1, 1, 1, 255}},  // only one "#" is dropped
      {"+f+f+f", {15 / 255.0f, 15 / 255.0f, 15 / 255.0f, 255}},
      // A pair that does not read: 0 for a colour channel, 255 for alpha.
      {"gg8000", {0, 128 / 255.0f, 0, 255}},
      {"ff8000zz", {1, 128 / 255.0f, 0, 255}},
      {"-f8000", {0, 128 / 255.0f, 0, 255}},
      {"++0000", {0, 0, 0, 255}},
      {"f+0000", {0, 0, 0, 255}},
      // Six or eight bytes holding non-ASCII characters: a pair with such a byte does not read.
      {"\xc3\xa9" "ff00", {0, 1, 0, 255}},            // "é" is the first pair
      {"a\xc3\xa9" "fff", {0, 0, 1, 255}},            // "é" split over the first two pairs
      {"ffffff\xc3\xa9", {1, 1, 1, 255}},             // alpha pair
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_text_color(c.text), c.want);
  }
}

TEST(TextHelpers, LinesAndWhiteSpace) {
  EXPECT_EQ(split_lines("Hi\n"), (std::vector<std::string_view>{"Hi", ""}));
  EXPECT_EQ(split_lines("a\r\nb"), (std::vector<std::string_view>{"a\r", "b"}));
  EXPECT_EQ(split_lines(""), (std::vector<std::string_view>{""}));
  EXPECT_EQ(trim_white_space(" \t\n x y \u3000\u00a0"), "x y");
  EXPECT_EQ(trim_white_space("\u2003\u2003"), "");
  EXPECT_EQ(trim_white_space("\xc3\xa9 "), "\xc3\xa9");
  EXPECT_EQ(decode_utf8("a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"), U"a\u00e9\u20ac\U0001F600");
  // Ill-formed: a lone continuation byte, a truncated sequence, an overlong form, a surrogate.
  EXPECT_EQ(decode_utf8("\x80" "a\xe2\x82"), U"\uFFFDa\uFFFD\uFFFD");
  EXPECT_EQ(decode_utf8("\xc0\xaf\xed\xa0\x80"), std::u32string(5, U'\uFFFD'));
}

}  // namespace
}  // namespace text_render
