/*
 * Checks plan_vision_request, which turns requests about what a clip shows into analysis, cutting,
 * tagging, search and reframing steps. One table compares whole plans as JSON text for each family
 * of request, with an element selected in the context. The second test passes no context and looks
 * at single values: counts, cut modes, aspect ratios and the length of a label.
 */
#include <gtest/gtest.h>

#include "agent-planner/vision.h"
#include "plan_test_util.h"

using namespace agent_planner;
using namespace agent_planner::testing;

TEST(Vision, Families) {
  struct Case {
    const char* message;
    // The exact plan text. "[]" marks a message the planner leaves alone, such as "describe" with
    // no object or "reframe this" with no target shape.
    const char* want;
  } cases[] = {
      {"Clip the best 5 hooks from clip-9",
       R"j([{"id":"step-1","label":"Analyze for highlights","parameters":{"elementId":"clip-9","topic":"Find the most engaging highlight moments"},"type":"analyze_clip"},{"dependsOn":["step-1"],"id":"step-2","label":"Extract top 5 highlight clips","parameters":{"count":5,"elementId":"clip-9","mode":"highlights"},"type":"ai_clipper"}])j"},
      {"Autocut this clip and remove silence and dead air",
       R"j([{"id":"step-1","label":"Remove silence","parameters":{"elementId":"el","mode":"silence"},"type":"remove_silence"}])j"},
      {"Jump cut on speech pauses in the selected clip",
       R"j([{"id":"step-1","label":"Smart autocut (speech_pauses)","parameters":{"elementId":"el","mode":"speech_pauses"},"type":"smart_autocut"}])j"},
      {"autocut the boring parts",
       R"j([{"id":"step-1","label":"Analyze clip for weak sections","parameters":{"elementId":"el"},"type":"analyze_clip"},{"dependsOn":["step-1"],"id":"step-2","label":"Smart autocut (vision)","parameters":{"elementId":"el","mode":"vision"},"type":"smart_autocut"}])j"},
      {"remove all the red cars where it rains",
       R"j([{"id":"step-1","label":"Analyze clip with vision","parameters":{"elementId":"el"},"type":"analyze_clip"},{"dependsOn":["step-1"],"id":"step-2","label":"Remove segments matching: red cars","parameters":{"elementId":"el","query":"red cars"},"type":"remove_content_segments"}])j"},
      {"auto tag this",
       R"j([{"id":"step-1","label":"Auto tag clip","parameters":{"elementId":"el"},"type":"auto_tag_clips"}])j"},
      {"find the clip where a dog appears",
       R"j([{"id":"step-1","label":"Find clips by visual content","parameters":{"query":"dog"},"type":"find_clip_by_content"}])j"},
      {"describe it",
       R"j([{"id":"step-1","label":"Analyze clip with vision","parameters":{"elementId":"el"},"type":"analyze_clip"}])j"},
      {"describe", "[]"},
      {"detect scene cuts",
       R"j([{"id":"step-1","label":"Detect scene changes","parameters":{"elementId":"el"},"type":"detect_scene_changes"}])j"},
      {"pick a thumbnail",
       R"j([{"id":"step-1","label":"Pick best thumbnail frame","parameters":{"elementId":"el"},"type":"generate_thumbnail_from_content"}])j"},
      {"auto reframe for instagram",
       R"j([{"id":"step-1","label":"Analyze subject position","parameters":{"elementId":"el"},"type":"analyze_clip"},{"dependsOn":["step-1"],"id":"step-2","label":"Auto reframe to 16:9","parameters":{"aspectRatio":"16:9","elementId":"el"},"type":"auto_reframe"}])j"},
      {"reframe this", "[]"},
      {"hello there", "[]"},
  };
  // One selection serves all rows. Plans that act on a clip show it as "el", except where the
  // message names its own clip, as "clip-9" does in the first row.
  Ctx sel(R"({"selectedElement":"el"})");
  for (const auto& c : cases) EXPECT_EQ(to_json(plan_vision_request(c.message, sel.get())), c.want) << c.message;
}

TEST(Vision, CountsModesAspectsAndLabelCut) {
  struct Count {
    const char* message;
    // The count expected in both the parameter and the label. 5 is the default, used when the
    // message has no number or one that cannot be read as a count; an explicit 0 is kept.
    std::int64_t count;
  } counts[] = {
      {"give me 12 clips of the best moments", 12},
      {"best moments please", 5},
      {"99999999999999999999 clips of the best moments", 5},  // does not fit an i64
      {"\u0667 clips of the best moments", 5},                // an Arabic-Indic seven: \d, not a decimal
      {"0 highlights from the clip highlights", 0},
  };
  for (const auto& c : counts) {
    auto steps = plan_vision_request(c.message, nullptr);
    // Highlights take an analysis step and then the clipper step, with or without a context. The
    // assertion guards the reads of steps[1] below.
    ASSERT_EQ(steps.size(), 2u) << c.message;
    EXPECT_EQ(steps[1].parameters.at("count"), c.count) << c.message;
    EXPECT_EQ(*steps[1].label, "Extract top " + std::to_string(c.count) + " highlight clips");
  }
  // The index tells the plans apart: a smart cut analyses first, so its mode sits in the second
  // step, while cutting dead air is a single remove_silence step at index 0.
  EXPECT_EQ(plan_vision_request("smart cut this", nullptr)[1].parameters.at("mode"), "combined");
  EXPECT_EQ(plan_vision_request("smart cut the dead air out", nullptr)[0].type, "remove_silence");
  EXPECT_EQ(plan_vision_request("reframe the subject for tiktok", nullptr)[1].parameters.at("aspectRatio"), "9:16");
  const std::string query = "a very long description of many bright red sports cars";
  auto removal = plan_vision_request("remove all " + query + " where it rains", nullptr);
  // The parameter keeps all 54 characters of the query and the label shows the first 40, ending at
  // "bright r". Shortening is for display and must not reach the search itself.
  EXPECT_EQ(removal[1].parameters.at("query"), query);
  EXPECT_EQ(*removal[1].label, "Remove segments matching: " + query.substr(0, 40));
}
