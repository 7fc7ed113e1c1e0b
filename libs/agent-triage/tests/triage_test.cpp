#include <gtest/gtest.h>

#include <string>

#include "agent-triage/triage.h"
#include "test-support/work_cost.h"

using namespace agent_triage;
using C = TriageClass;

TEST(ClassifyMode, RulesInOrder) {
  struct Case {
    std::string text;
    bool chip;
    C expected;
  } cases[] = {
      // 1 and 2: the chip flag, then the exact chip texts on the trimmed text.
      {"", true, C::Execute},
      {"hi", true, C::Execute},
      {"  Clip the best 5 hooks from this video \n", false, C::Execute},
      {"clip the best 5 hooks from this video", false, C::Chat},
      // 3: empty after trimming (Unicode blanks included).
      {"", false, C::Chat},
      {" \t\u00a0\u3000", false, C::Chat},
      // 4: help comes before every keyword rule, on lower.
      {"How do I trim a clip?", false, C::LocalHelp},
      {"WHAT CAN YOU DO", false, C::LocalHelp},
      // 5 to 7: greetings and thanks, before the keywords.
      {"Hello there, can you trim this?", false, C::LocalSocial},
      {"hey, good morning! cut it", false, C::LocalSocial},
      {"hey!!", false, C::LocalSocial},
      {"Good   Evening.", false, C::LocalSocial},
      {"what's up?", false, C::LocalSocial},
      {"Thanks!", false, C::LocalSocial},
      {"thank you ", false, C::LocalSocial},
      {"hey, trim it", false, C::Execute},
      {"thanks, now trim it", false, C::Execute},
      // 8: clarify or short question; a keyword makes it an edit.
      {"huh?", false, C::Chat},
      {"what is a LUT?", false, C::Chat},
      {"can you fade this?", false, C::Execute},
      {"what? cut the intro", false, C::Execute},
      // 9: keywords (plain substrings), the create pattern, then the length rule.
      {"please add", false, C::Chat},
      {"please add music", false, C::Execute},
      {"execute my plan", false, C::Execute},  // "cut" inside "execute"
      {"Create me a stock video about cats", false, C::Execute},
      {"build a video", false, C::Execute},
      {"Build me a Video", false, C::Execute},
      {"tell me a story", false, C::Chat},
  };
  for (const auto& c : cases) EXPECT_EQ(classify_mode(c.text, c.chip), c.expected) << c.text;
}

TEST(ClassifyMode, ByteThresholds) {
  // No pattern, no keyword: 121 bytes or more is an edit, 120 is chat.
  EXPECT_EQ(classify_mode(std::string(120, 'a'), false), C::Chat);
  EXPECT_EQ(classify_mode(std::string(121, 'a'), false), C::Execute);
  // Bytes, not characters: 61 two-byte letters are 122 bytes.
  std::string wide;
  for (int i = 0; i < 61; ++i) wide += "é";
  EXPECT_EQ(classify_mode(wide, false), C::Execute);
  // A short question is at most 64 bytes with a final "?"; at 65 it is not, and a long text
  // without a keyword then falls to the length rule.
  EXPECT_EQ(classify_mode(std::string(63, 'a') + "?", false), C::Chat);
  EXPECT_EQ(classify_mode(std::string(120, 'a') + "?", false), C::Execute);
  // Any "what" as a word needs a keyword, however long the text.
  EXPECT_EQ(classify_mode("what " + std::string(200, 'b'), false), C::Chat);
  EXPECT_EQ(classify_mode("what " + std::string(200, 'b') + " trim", false), C::Execute);
}

TEST(ClassifyMode, UnicodeSpacesAndFullLowerCasing) {
  // \s in the greeting patterns is Unicode: a no-break space between the words counts.
  EXPECT_EQ(classify_mode("good\u00a0morning", false), C::LocalSocial);
  EXPECT_EQ(classify_mode("hello\u2003there friend, cut", false), C::LocalSocial);
  // Keywords are tested on the full lower-casing: the Kelvin sign lowers to "k".
  EXPECT_EQ(classify_mode("ma\u212aE A VIDEO of my trip", false), C::Execute);
  EXPECT_EQ(classify_mode("SPLIT", false), C::Execute);
  // "İ" lowers to "i" + a combining dot, which breaks the keyword "split".
  EXPECT_EQ(classify_mode("SPL\u0130T", false), C::Chat);
}

TEST(ClassifyMode, ReplyKeysInRecordOrder) {
  EXPECT_EQ(serialize_triage_reply(C::LocalSocial), R"({"mode":"local_social","contextMode":"chat","intent":"chat"})");
  EXPECT_EQ(serialize_triage_reply(C::LocalHelp), R"({"mode":"local_help","contextMode":"chat","intent":"chat"})");
  EXPECT_EQ(serialize_triage_reply(C::Chat), R"({"mode":"chat","contextMode":"chat","intent":"chat"})");
  EXPECT_EQ(serialize_triage_reply(C::Execute), R"({"mode":"execute","contextMode":"execute","intent":"edit"})");
}

TEST(ClassifyMode, LongMessageStaysFast) {
  auto message_of_size = [](std::size_t size) {
    std::string text;
    while (text.size() < size) text += "so here is a very long message about nothing at all ";
    return text;
  };
  EXPECT_EQ(classify_mode(message_of_size(100 * 1024), false), C::Execute);
  // A message sixteen times as long costs about what sixteen short ones cost; backtracking that
  // grows with the text, sixteen times as much as they.
  const double growth =
      test_support::work_growth([&](std::size_t size) { (void)classify_mode(message_of_size(size), false); },
                                6 * 1024, 96 * 1024);
  EXPECT_LT(growth, 8) << "a text sixteen times as long cost " << growth << " times the work per byte";
}
