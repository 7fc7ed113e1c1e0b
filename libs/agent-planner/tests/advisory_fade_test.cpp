/*
 * Checks how advisory questions are told apart from edit requests, and how fade-in transition
 * requests are recognised, turned into a step and used to repair an existing plan. The tests are
 * mostly tables of messages with expected results. Plans are compared as complete JSON text, so a
 * change in key order, defaults or labels fails them too.
 */
#include <gtest/gtest.h>

#include "agent-planner/advisory.h"
#include "agent-planner/fade.h"
#include "plan_test_util.h"

using namespace agent_planner;
using namespace agent_planner::testing;

// Near pairs pin the limits: the same sentence without its question mark is not advisory, and "why
// is my export slow?" is, while "why delete it?" is not. The row with leading blanks includes a
// no-break space, which must be skipped as well.
TEST(Advisory, Questions) {
  struct Case {
    const char* message;
    bool advisory;
  } cases[] = {
      {"What's the best codec for the web?", true},
      {"What's the best codec for the web", false},
      {"what\u2019s the best codec?", true},  // typographic apostrophe: steps 3 to 5
      {"How do I trim this clip?", false},
      {"How should I add music?", true},
      {"Which is better, h264 or h265?", true},
      {"  \u00a0why is my export slow?", true},
      {"Whatever, cut it?", false},
      {"Can you cut the intro?", false},
      {"when is cutting good?", true},  // "cut " needs its blank
      {"why delete it?", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_advisory_question(c.message), c.advisory) << c.message;
}

TEST(Fade, TransitionRequestAndStep) {
  EXPECT_TRUE(is_fade_in_transition_request("add a Fade-In TRANSITION"));
  EXPECT_TRUE(is_fade_in_transition_request("fadein transition"));
  // A no-break space between the two words must count as a blank. The negative cases below show
  // that a fade-in and the word "transition" are both required.
  EXPECT_TRUE(is_fade_in_transition_request("fade\u00a0in transition"));
  EXPECT_FALSE(is_fade_in_transition_request("fade in the music"));
  EXPECT_FALSE(is_fade_in_transition_request("add a transition that fades out"));
  // Three clips are named and only the first two are used. Neither the message nor the null
  // context gives a duration, so 0.5 is the default.
  EXPECT_EQ(to_json({fade_transition_step("fade in transition between clip-1 and clip-2 and clip-3", nullptr)}),
            R"([{"id":"step-1","label":"Apply fade transition","parameters":{"duration":0.5,"fromElementId":"clip-1","toElementId":"clip-2","type":"fade"},"type":"apply_transition"}])");
  Ctx sel(R"({"selectedElement":"el-4"})");
  // With one clip known, here from the selection, the second is named after it: "el-4" gives
  // "el-4-next".
  EXPECT_EQ(fade_transition_step("fade in transition", sel.get()).parameters.at("toElementId"), "el-4-next");
}

// The first row shows what survives a rewrite: id, dependencies, even an empty label, and a
// numeric duration, which comes out as 1.0. In the second, the string duration "2" is replaced by
// 0.5. Its step b has a non-string "type", which yields "fade" although transitionType says
// "wipe", while its own toElementId "x" is kept.
TEST(Fade, RepairRewritesInPlace) {
  struct Case {
    const char* message;
    const char* steps;
    const char* want;
  } cases[] = {
      {"add a fade-in transition between clip-a and clip-b",
       R"([{"id":"s1","type":"split_clip","parameters":{}},{"id":"s2","type":"fade_in","label":"","parameters":{"elementId":"clip-a","duration":1},"dependsOn":["s1"]}])",
       R"([{"id":"s1","label":"Split Clip","parameters":{},"type":"split_clip"},{"dependsOn":["s1"],"id":"s2","label":"","parameters":{"duration":1.0,"fromElementId":"clip-a","toElementId":"clip-b","type":"fade"},"type":"apply_transition"}])"},
      // One clip named: the pair is it and "{id}-next"; both fade_in steps are rewritten.
      {"fade in transition on clip-7",
       R"([{"id":"a","type":"fade_in","parameters":{"transitionType":"dissolve","duration":"2"}},{"id":"b","type":"fade_in","parameters":{"type":3,"transitionType":"wipe","toElementId":"x"}}])",
       R"([{"id":"a","label":"Fade In","parameters":{"duration":0.5,"fromElementId":"clip-7","toElementId":"clip-7-next","type":"dissolve"},"type":"apply_transition"},{"id":"b","label":"Fade In","parameters":{"duration":0.5,"fromElementId":"clip-7","toElementId":"x","type":"fade"},"type":"apply_transition"}])"},
      // An apply_transition already there: left alone.
      {"fade in transition",
       R"([{"id":"a","type":"fade_in","parameters":{}},{"id":"b","type":"apply_transition","parameters":{}}])",
       R"([{"id":"a","label":"Fade In","parameters":{},"type":"fade_in"},{"id":"b","label":"Apply Transition","parameters":{},"type":"apply_transition"}])"},
      {"fade in the music", R"([{"id":"a","type":"fade_in","parameters":{}}])",
       R"([{"id":"a","label":"Fade In","parameters":{},"type":"fade_in"}])"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_json(repair_fade_transition(c.message, nullptr, steps_from(c.steps))), c.want) << c.message;
  }
  // A step without a label gets the transition's label.
  std::vector<WorkflowStep> bare{WorkflowStep{"x", "fade_in", {}, std::nullopt, std::nullopt}};
  // The step is built by hand because the parsed rows above show a missing label already filled in
  // as "Fade In"; only a direct WorkflowStep reaches the repair without one.
  auto out = repair_fade_transition("fade in transition", nullptr, bare);
  EXPECT_EQ(out[0].label, "Apply fade transition");
}
