/*
 * Holds the scans to the regular expressions they must agree with. Each corpus text goes through
 * both, and verdict and captured text are compared. Two messages of about 100,000 bytes then go
 * through split_multi_step_request under one time limit.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "agent-repair/helpers.h"
#include "agent-repair/intent.h"
#include "agent-repair/pattern.h"
#include "agent-repair/scans.h"
#include "agent-repair/unicode.h"

using namespace agent_repair;

namespace {
// Near misses sit beside matches: "remove all x fromage" still captures "x", since the pattern
// asks for no word boundary after "from".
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
};
}  // namespace

TEST(Scans, AgreeWithTheirPatterns) {
  Pattern make_video("make video regex", R"((?i)\b(create|make|generate|build)\s+(?:a\s+)?(?:\w+\s+)*video\b)");
  Pattern remove_all("remove all regex", R"((?i)remove all(?: the)? (.+?) (?:where|when|that|from))");
  for (const char* text : kCorpus) {
    // Lowered for the make-video pair only; the removal pair must fold case itself.
    const std::string low = lower(text);
    EXPECT_EQ(matches_make_video(low), make_video.matches(low)) << text;
    auto m = remove_all.first_match(text);
    auto c = remove_all_capture(text);
    // A mismatch ends the test here, so m having a value below means c has one to dereference.
    ASSERT_EQ(c.has_value(), m.has_value()) << text;
    if (m) {
      EXPECT_EQ(*c, *m->group(1)) << text;
    }
  }
}

// The shapes that make the plain patterns slow: each answer is checked here, each time in the
// benchmark; the bound here is loose so that a slow machine passes.
TEST(Scans, HugeMessagesOfBadShape) {
  std::string verbs;
  while (verbs.size() < 100'000) verbs += "make ";
  // The final "s" denies the word boundary after "video", so none of the 20,000 verbs can start a
  // match.
  verbs += "videos";
  std::string remove_all;
  while (remove_all.size() < 100'000) remove_all += "remove all ";
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(split_multi_step_request(verbs, nullptr).empty());
  auto removal = split_multi_step_request(remove_all, nullptr);
  ASSERT_EQ(removal.size(), 2u);
  EXPECT_EQ(removal[1].type, "remove_content_segments");
  // With no closing word such as "where", the query is the whole message, less its trailing space.
  EXPECT_EQ(removal[1].parameters.at("query"), std::string(jsonio::trim_white_space(remove_all)));
  auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_LT(elapsed, std::chrono::seconds(2));
}
