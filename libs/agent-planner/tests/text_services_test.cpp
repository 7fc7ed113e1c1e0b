#include <gtest/gtest.h>

#include <clocale>
#include <stdexcept>
#include <string>

#include "agent-planner/pattern.h"
#include "agent-planner/unicode.h"

using namespace agent_planner;

TEST(Pattern, CompileFailureNamesThePattern) {
  try {
    Pattern p("broken regex", "(unclosed");
    FAIL() << "compiled";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "broken regex");
  }
}

TEST(Pattern, UnicodeClassesAnchorsAndCaseFolding) {
  struct Case {
    const char* source;
    std::string text;
    bool match;
  } cases[] = {
      // \s is Unicode white space: a no-break space and an ideographic space count.
      {R"(^a\s+b$)", "a\u00a0b", true},
      {R"(^a\s+b$)", "a\u3000b", true},
      // \w and \b know letters beyond ASCII.
      {R"(\bcafé\b)", "un café noir", true},
      {R"(^\w+$)", "naïve", true},
      {R"(^\d+$)", "\u0663\u0664", true},  // Arabic-Indic digits
      // (?i) folds beyond ASCII: the Kelvin sign folds to k.
      {R"((?i)^kelvin$)", "\u212aelvin", true},
      // $ is the end of the whole text, never the place before a final line feed.
      {R"(^hi$)", "hi\n", false},
      // ^ is the start of the text only (no multiline mode).
      {R"(^two)", "one\ntwo", false},
      {R"((?is)a.b)", "a\nb", true},
      {R"([\s\S]{8,})", "12345678", true},
      {R"([\s\S]{8,})", "1234567", false},
  };
  for (const auto& c : cases) {
    Pattern p("test regex", c.source);
    EXPECT_EQ(p.matches(c.text), c.match) << c.source << " on " << c.text;
  }
}

TEST(Pattern, CapturesAllMatchesAndPieces) {
  Pattern p("pair regex", R"((\w+)=(\d+)?)");
  auto m = p.first_match("x a=1 b= c=33");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->text(), "a=1");
  EXPECT_EQ(m->begin, 2u);
  EXPECT_EQ(*m->group(1), "a");
  EXPECT_EQ(*m->group(2), "1");
  EXPECT_FALSE(m->group(3));

  auto all = p.all_matches("x a=1 b= c=33");
  ASSERT_EQ(all.size(), 3u);
  EXPECT_FALSE(all[1].group(2));  // b= leaves its number group unset
  EXPECT_EQ(*all[2].group(2), "33");

  Pattern sep("then regex", R"(\s*\bthen\b\s*)");
  auto pieces = sep.split("trim it then fade then");
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces[0], "trim it");
  EXPECT_EQ(pieces[1], "fade");
  EXPECT_EQ(pieces[2], "");
  // Empty matches advance by whole characters.
  Pattern empty("empty regex", "x*");
  EXPECT_EQ(empty.all_matches("é").size(), 2u);
}

TEST(Pattern, LazyPatternOnALongTextNeedsTheBigStack) {
  // A lazy dot over 200 KB backtracks through the whole text; the default 32 KB JIT stack fails
  // such a search with an error.
  std::string text(200 * 1024, 'a');
  text += "END";
  Pattern p("lazy regex", R"((?s)^(.*?)END$)");
  auto m = p.first_match(text);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->group(1)->size(), 200u * 1024);
}

TEST(Pattern, EngineErrorIsNoResultNotACrash) {
  // Catastrophic backtracking runs into the match limit; the answer is "no match" (logged).
  Pattern p("runaway regex", R"(^(a+)+$)");
  std::string text(40, 'a');
  text += 'b';
  EXPECT_FALSE(p.matches(text));
  // Bytes that are not UTF-8 never reach the engine.
  Pattern any("any regex", "a");
  EXPECT_FALSE(any.matches("a\xff"));
  EXPECT_TRUE(any.split("a\xc3").empty());
}

TEST(Unicode, LowerIsFullAndLocaleIndependent) {
  std::setlocale(LC_ALL, "tr_TR.UTF-8");  // ignored when the locale is not installed
  EXPECT_EQ(lower("HELLO I"), "hello i");
  EXPECT_EQ(lower("\u212a"), "k");                 // Kelvin sign
  EXPECT_EQ(lower("\u0130"), "i\u0307");           // capital I with dot: full mapping
  EXPECT_EQ(lower("ÀÉÎ ΣΑΣ"), "àéî σας");          // final sigma in context
  EXPECT_EQ(ascii_lower("ÀBC"), "Àbc");
  std::setlocale(LC_ALL, "C");
}

TEST(Unicode, UpperFirstAndScalarPrefix) {
  EXPECT_EQ(upper_first("ßa"), "SSa");
  EXPECT_EQ(upper_first("éA"), "ÉA");
  EXPECT_EQ(upper_first("3d"), "3d");
  EXPECT_EQ(upper_first(""), "");
  EXPECT_EQ(first_scalars("aé€😀b", 4), "aé€😀");
  EXPECT_EQ(first_scalars("ab", 80), "ab");
}
