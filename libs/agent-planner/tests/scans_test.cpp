/*
 * Checks hand-written text scanners against the regular expressions they must agree with, then
 * checks that their work grows in step with the text's length. The expressions act as the
 * reference: a text goes to both sides, and the test compares whether they match and which words
 * they capture. One test takes its texts from a fixed list, the next builds them from fragments
 * with a seeded generator. The last test drives the scanners through the request splitter and the
 * two extractors on messages of about 100,000 bytes.
 */
#include <gtest/gtest.h>

#include <string>

#include "agent-planner/helpers.h"
#include "agent-planner/intent.h"
#include "agent-planner/pattern.h"
#include "agent-planner/scans.h"
#include "agent-planner/unicode.h"
#include "base/text.h"
#include "test-support/work_cost.h"

using namespace agent_planner;

namespace {
// No expected answers stand here, since the patterns supply them; a new entry needs only its text.
// Many entries are near misses: doubled blanks, line breaks, an ending inside a longer word, the
// long s (U+017F) that case folding can equate with s, and the no-break space and U+180E, where
// notions of white space differ.
const char* kCorpus[] = {
    "make a video", "make me a cool video about cats", "create videos", "build a\u00a0fun\u00a0video",
    "generate video", "remake a video", "make, a video", "make a video,", "make  a  b  video!", "make video",
    "makevideo", "make a videography", "make the_best video", "make \u0663 video", "make a\nvideo", "make x-ray video",
    "make a video of make videos", "CREATE A VIDEO", "build\tthe great video", "make é video", "make a vidéo video",
    "remove all the dogs where it rains", "remove all cars when it is dark", "remove all the where x",
    "Remove All The red THAT x", "remove all a\nb where", "remove all x where", "remove all  where", "remove all",
    "please remove all the blue trucks from the scene and remove all cats where", "remove allthe x from y",
    "remove all é from z", "remove all the  the where", "remove all\u00a0the x where y", "remove all x fromage",
    "the video: remove all people that smile", "remove all remove all remove all x when",
    "cut out all the cats from it", "cut out dogs in the park", "CUT OUT ALL where", "cut out x inside",
    "cut out all  from", "cut out a\nb in c", "cut out cut out cut out x where", "cut outx from y",
    "find where a dog was seen", "where a  was", "WHERE A cat APPEARS", "where it is present now",
    "where the car wa\u017f there", "where x is presently", "where a\nb was", "somewhere red was",
    "add text saying Big sale at the top", "saying welcome", "saying  x  ", "saying x from y", "SAYING x AT",
    "saying x attack", "saying\u00a0x\u00a0at y", "\u017faying hello", "saying x\u180eat y",
    "saying x\u180e", "saying x y z", "saying\n x \n", "sayingx at y", "saying x  saying y from",
    "saying x ATOM", "saying x fromage", "saying", "saying ", "say saying é at",
    "saying a b c  ", "saying a saying b", "text saying \"q\" at z",
};
}  // namespace

TEST(Scans, AgreeWithTheirPatterns) {
  // The closing \b makes "create videos" and "make a videography" fail, and the \s+ after the verb
  // makes "make, a video" fail.
  Pattern make_video("make video regex", R"((?i)\b(create|make|generate|build)\s+(?:a\s+)?(?:\w+\s+)*video\b)");
  // The optional " the" is given back when nothing else is left to capture: "remove all the where
  // x" captures "the". The ending has no \b, so "remove all x fromage" captures "x".
  Pattern remove_all("remove all regex", R"((?i)remove all(?: the)? (.+?) (?:where|when|that|from))");
  Pattern cut_out("cut out regex", R"((?i)cut out(?: all)? (.+?) (?:from|in|where))");
  Pattern where("where regex", R"((?i)where (?:a )?(.+?) (?:was|appears|is present))");
  // An ending may be the start of a longer word: "saying x attack" captures "x". Without "at" or
  // "from" the capture must run to the end of the text, so trailing blanks, as in "saying  x  ",
  // leave no match.
  Pattern saying("saying words regex", R"((?i)saying\s+(\S+(?:\s+\S+)*?)(?:\s+at|\s+from|$))");
  using Scan = std::optional<std::string_view> (*)(std::string_view);
  // The make-video scan is compared on its own because it answers yes or no and captures nothing.
  const std::vector<std::pair<const Pattern*, Scan>> captures = {
      {&remove_all, remove_all_capture}, {&cut_out, cut_out_capture}, {&where, where_capture},
      {&saying, saying_words_capture}};
  for (const char* text : kCorpus) {
    const std::string low = lower(text);
    // Both sides get the lower-cased text here, while the capture scans below get the raw text and
    // must handle case themselves.
    EXPECT_EQ(matches_make_video(low), make_video.matches(low)) << text;
    for (const auto& [pattern, scan] : captures) {
      auto m = pattern->first_match(text);
      auto c = scan(text);
      // Has to be an ASSERT: past this point a match in m implies a value in c, which the
      // comparison below dereferences.
      ASSERT_EQ(c.has_value(), m.has_value()) << pattern->name() << ": " << text;
      if (m) {
        EXPECT_EQ(*c, *m->group(1)) << pattern->name() << ": " << text;
      }
    }
  }
}

// Texts assembled at random from the fragments the patterns care about, so that the scans meet
// orders the corpus above does not think of.
TEST(Scans, AgreeWithTheirPatternsOnAssembledTexts) {
  Pattern remove_all("remove all regex", R"((?i)remove all(?: the)? (.+?) (?:where|when|that|from))");
  Pattern cut_out("cut out regex", R"((?i)cut out(?: all)? (.+?) (?:from|in|where))");
  Pattern where("where regex", R"((?i)where (?:a )?(.+?) (?:was|appears|is present))");
  Pattern saying("saying words regex", R"((?i)saying\s+(\S+(?:\s+\S+)*?)(?:\s+at|\s+from|$))");
  // Some fragments carry their own leading blank so that they can attach to a lead: "remove all",
  // " the", " ", "x", " ", "where" joins into a text that captures "x".
  const char* fragments[] = {"saying", "Saying", "\u017faying", " ", "  ", "\n", "\u00a0", "\u180e", "x", "é",
                          "at", "AT", "from", "remove all", " the", "cut out", " all", "where", " a", "was",
                          " appears", " is present", "when", "that", "in", "wa\u017f", ".", "\""};
  // The fixed seed gives the same texts on each run, so a failure can be reproduced.
  std::uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    // The low bits of such a generator repeat quickly, the lowest two every four draws, and a
    // remainder by 12 or 28 depends on them. The shift drops the lowest eight.
    return seed >> 8;
  };
  for (int n = 0; n < 5000; ++n) {
    std::string text;
    const std::uint32_t length = 1 + next() % 12;
    for (std::uint32_t k = 0; k < length; ++k) text += fragments[next() % std::size(fragments)];
    for (const auto& [pattern, scan] : std::vector<std::pair<const Pattern*, std::optional<std::string_view> (*)(std::string_view)>>{
             {&remove_all, remove_all_capture}, {&cut_out, cut_out_capture}, {&where, where_capture},
             {&saying, saying_words_capture}}) {
      auto m = pattern->first_match(text);
      auto c = scan(text);
      ASSERT_EQ(c.has_value(), m.has_value()) << pattern->name() << ": [" << text << "]";
      if (m) {
        ASSERT_EQ(*c, *m->group(1)) << pattern->name() << ": [" << text << "]";
      }
    }
  }
}

// The shapes that make the plain patterns slow: each answer is checked here, the growth of the
// work with the text's length too; each time is in the benchmark.
TEST(Scans, HugeMessagesOfBadShape) {
  // Appends whole units, so the result can pass size by less than one unit: "remove all " has 11
  // bytes, and 9,091 of them make 100,001. An empty unit would loop forever.
  auto repeated = [](const std::string& lead, const std::string& unit, std::size_t size) {
    std::string text = lead;
    while (text.size() < size) text += unit;
    return text;
  };
  // Ending in "videos" denies the pattern its \b after "video", so 20,000 leads are followed by
  // words that never complete a match.
  std::string verbs = repeated("", "make ", 100'000) + "videos";
  std::string remove_all = repeated("", "remove all ", 100'000);
  EXPECT_TRUE(split_multi_step_request(verbs, nullptr).empty());
  auto removal = split_multi_step_request(remove_all, nullptr);
  ASSERT_EQ(removal.size(), 2u);
  EXPECT_EQ(removal[1].type, "remove_content_segments");
  // No ending word follows any lead, so nothing can be captured and the query is the whole
  // message, less its trailing blank.
  EXPECT_EQ(removal[1].parameters.at("query"), std::string(base::trim_white_space(remove_all)));
  // A text sixteen times as long costs about what sixteen short ones cost; with a pattern
  // rescanning the rest of the text from each lead, sixteen times as much as they.
  auto split_of_size = [&](const std::string& unit) {
    // The returned lambda keeps its own copy of unit, so it does not depend on the argument
    // outliving this call.
    return [&, unit](std::size_t size) { (void)split_multi_step_request(repeated("", unit, size) + "videos", nullptr); };
  };
  for (std::string unit : {"make ", "remove all "}) {
    const double growth = test_support::work_growth(split_of_size(unit), 6'250, 100'000);
    // Growth is counted per byte: linear work stays near 1, while rescanning from each lead would
    // cost 256 times the work for 16 times the bytes, near 16. The limit of 8 lies between the
    // two.
    EXPECT_LT(growth, 8) << unit << ": a text sixteen times as long cost " << growth << " times the work per byte";
  }

  // Each lead followed by a long line without its ending: the engine rescans the rest of the
  // line from every lead.
  for (std::string unit : {"saying x  ", "cut out x ", "where a x "}) {
    auto extract_of_size = [&](std::size_t size) {
      // Both extractors run on each of the three shapes, so a slow scan in either one raises the
      // measured growth.
      const std::string text = repeated("add text ", unit, size);
      (void)extract_visual_query(text);
      (void)extract_saying_text(text);
    };
    const double growth = test_support::work_growth(extract_of_size, 6'250, 100'000);
    EXPECT_LT(growth, 8) << unit << ": a text sixteen times as long cost " << growth << " times the work per byte";
  }
}
