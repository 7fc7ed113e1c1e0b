/*
 * Pins down how flags such as [muted] and values such as [speed=1.500] live inside an element's
 * name: detecting, stripping, toggling and setting them, plus the number formatting and strict
 * parsing for the value forms. Stripping removes both the flag form and the value form of a tag
 * and trims the ends, while detection sees the flag form alone; many toggle and set results follow
 * from that difference. Expected texts are compared exactly, inner spaces included.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "editor-commands/name_tags.h"

namespace editor_commands {
namespace {

TEST(NameTags, HasTagMatchesOnlyTheExactFlagForm) {
  EXPECT_TRUE(has_name_tag("Clip [muted]", "muted"));
  EXPECT_TRUE(has_name_tag("[muted]x", "muted"));
  EXPECT_FALSE(has_name_tag("Clip [Muted]", "muted"));
  EXPECT_FALSE(has_name_tag("Clip [speed=1.500]", "speed"));
  EXPECT_FALSE(has_name_tag("Clip", "muted"));
}

TEST(NameTags, StripTable) {
  struct Case {
    std::string name;
    // The tags are views, not copies. The literals in the table live as long as the program; a
    // temporary std::string put here would leave the view dangling.
    std::vector<std::string_view> tags;
    std::string want;
  };
  // Removing a tag does not join the text around it, so "A [muted] B" keeps both spaces. In "x
  // [speed=1 [loop]" the speed value runs to the first "]", which belongs to [loop], so both go
  // and "x" remains.
  const std::vector<Case> cases = {
      {"Clip [muted] [loop] [freeze=2.000]", {kStateTags.begin(), kStateTags.end()}, "Clip"},
      {"Clip [speed=1.5", {"speed"}, "Clip [speed=1.5"},
      {"  Clip  ", {"muted"}, "Clip"},
      {"A [muted] B", {"muted"}, "A  B"},
      {"[muted][muted]x[muted]", {"muted"}, "x"},
      {"a [speed=1] b [speed=2] c", {"speed"}, "a  b  c"},
      // A value form without a closing bracket stops the search for that tag only.
      {"x [loop] [speed=1", {"speed", "loop"}, "x  [speed=1"},
      {"x [speed=1 [loop]", {"speed", "loop"}, "x"},
      // The first "]" after the opening closes the value form, wherever it is.
      {"[speed=[loop]] y", {"speed"}, "] y"},
      {"Title [muted=1]", {"muted"}, "Title"},
      // Unicode white space (no-break space, ideographic space) is trimmed too.
      {"\xc2\xa0 Clip \xe3\x80\x80", {"muted"}, "Clip"},
      {"", {"muted"}, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(strip_name_tags(c.name, c.tags), c.want) << c.name;
  }
}

TEST(NameTags, ToggleAndSetFlag) {
  EXPECT_EQ(toggle_name_tag("Clip", "reversed"), "Clip [reversed]");
  EXPECT_EQ(toggle_name_tag("Clip [reversed]", "reversed"), "Clip");
  // The value form does not count as the flag being on, so the toggle switches it on:
  // "[reversed=1]" is stripped and the plain flag is appended.
  EXPECT_EQ(toggle_name_tag("Clip [reversed=1]", "reversed"), "Clip [reversed]");
  EXPECT_EQ(toggle_name_tag("", "reversed"), "[reversed]");
  EXPECT_EQ(toggle_name_tag("Clip [muted] [reversed]", "reversed"), "Clip [muted]");
  EXPECT_EQ(toggle_name_tag("  Clip  ", "loop"), "Clip [loop]");

  EXPECT_EQ(set_name_flag("Title", "muted", true), "Title [muted]");
  // Already present: the name comes back untouched, untrimmed.
  EXPECT_EQ(set_name_flag(" Title [muted] ", "muted", true), " Title [muted] ");
  EXPECT_EQ(set_name_flag("Title [muted]", "muted", false), "Title");
  EXPECT_EQ(set_name_flag("Title [muted=1]", "muted", true), "Title [muted]");
  EXPECT_EQ(set_name_flag("", "muted", true), "[muted]");
}

TEST(NameTags, ValueTagsUseThreeCorrectlyRoundedDecimals) {
  EXPECT_EQ(set_value_tag("Clip [speed=2.000]", "speed", 0.5), "Clip [speed=0.500]");
  EXPECT_EQ(set_value_tag("Clip [speed]", "speed", 1.5), "Clip [speed=1.500]");
  EXPECT_EQ(set_value_tag("", "freeze", 1.0), "[freeze=1.000]");
  EXPECT_EQ(set_value_tag("x", "v", 0.1), "x [v=0.100]");
  EXPECT_EQ(set_value_tag("x", "v", -0.25), "x [v=-0.250]");
  EXPECT_EQ(three_decimals(1.2345), "1.234");  // 1.2345 is stored just below the half
  EXPECT_EQ(three_decimals(1.234567), "1.235");
  // Non-finite values have fixed spellings with different letter case: "NaN" but "-inf".
  EXPECT_EQ(three_decimals(std::nan("")), "NaN");
  EXPECT_EQ(three_decimals(-INFINITY), "-inf");
}

TEST(NameTags, ParseDecimalIsStrict) {
  struct Case {
    std::string text;
    bool ok;
    double want;
  };
  // The whole text must be a number, so a space on either side fails. Out-of-range exponents still
  // succeed: 1e400 gives infinity and 1e-400 gives 0.
  const std::vector<Case> cases = {
      {"2", true, 2},       {"2.5", true, 2.5},   {"+1.5", true, 1.5}, {"-3", true, -3},
      {".5", true, 0.5},    {"5.", true, 5},      {"1e3", true, 1000}, {"1E-2", true, 0.01},
      {"1e400", true, INFINITY}, {"1e-400", true, 0}, {"abc", false, 0}, {"", false, 0},
      {" 1", false, 0},     {"1 ", false, 0},     {"1e", false, 0},    {".", false, 0},
      {"0x10", false, 0},   {"1,5", false, 0},    {"+-1", false, 0},
  };
  for (const Case& c : cases) {
    auto v = parse_decimal(c.text);
    // Has to be an ASSERT: if an expected value were absent, the dereference below would be
    // undefined.
    ASSERT_EQ(v.has_value(), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(*v, c.want) << c.text;
    }
  }
  // The special words are tested outside the table because NaN never equals itself. isinf ignores
  // the sign, so "-Infinity" is checked here for being infinite only.
  EXPECT_TRUE(std::isinf(*parse_decimal("INF")));
  EXPECT_TRUE(std::isinf(*parse_decimal("-Infinity")));
  EXPECT_TRUE(std::isnan(*parse_decimal("NaN")));
}

}  // namespace
}  // namespace editor_commands
