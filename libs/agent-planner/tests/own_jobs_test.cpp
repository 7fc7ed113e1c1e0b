// The rules for the jobs the back end runs itself, reached by a person's plain words with no
// model's workflow: repairs of the picture, scene changes, colour matching and stock media placed
// in the project; the requests the older rules answer keep their plans; and long texts of the
// shape the new patterns look for are planned in time that stays small.
#include <gtest/gtest.h>

#include "agent-planner/repair.h"
#include "plan_test_util.h"
#include "test-support/work_cost.h"

using namespace agent_planner;
using namespace agent_planner::testing;

namespace {
const char* kContext = R"({"mode":"execute","intent":"edit","selectedElement":{"id":"v1"},"playheadElementId":"v2"})";

std::string planned(const std::string& message) {
  Ctx ctx(kContext);
  json::Value a = json::Value::array();
  for (auto& v : repair_workflow(message, ctx.get(), {})) a.push_back(std::move(v));
  return json::to_text(a);
}
}  // namespace

TEST(OwnJobRules, PlainWordsReachTheJobs) {
  struct Row {
    const char* message;
    const char* want;
  } rows[] = {
      {"stabilize the selected clip",
       R"j([{"id":"step-1","label":"Stabilize video","parameters":{"elementId":"v1"},"type":"stabilize_video"}])j"},
      {"stabilise this, it is too shaky",
       R"j([{"id":"step-1","label":"Stabilize video","parameters":{"elementId":"v1"},"type":"stabilize_video"}])j"},
      {"apply a stabilize filter",
       R"j([{"id":"step-1","label":"Stabilize video","parameters":{"elementId":"v1"},"type":"stabilize_video"}])j"},
      {"add a denoise filter",
       R"j([{"id":"step-1","label":"Denoise video","parameters":{"elementId":"v1"},"type":"denoise_video"}])j"},
      {"remove the background noise from the voice",
       R"j([{"id":"step-1","label":"Reduce audio noise","parameters":{"elementId":"v1"},"type":"denoise_audio"}])j"},
      {"fix the flicker in clip-4",
       R"j([{"id":"step-1","label":"Deflicker video","parameters":{"elementId":"clip-4"},"type":"deflicker_video"}])j"},
      {"detect scene changes",
       R"j([{"id":"step-1","label":"Detect scene changes","parameters":{"elementId":"v1"},"type":"detect_scene_changes"}])j"},
      {"split the clip at every scene change",
       R"j([{"id":"step-1","label":"Split at scene changes","parameters":{"apply":"split","elementId":"v1"},"type":"detect_scene_changes"}])j"},
      {"match the colours to the frame under the playhead",
       R"j([{"id":"step-1","label":"Match colour","parameters":{"elementId":"v1","referenceElementId":"v2"},"type":"color_match"}])j"},
      {"colour match clip-3 to clip-4",
       R"j([{"id":"step-1","label":"Match colour","parameters":{"elementId":"clip-3","referenceElementId":"clip-4"},"type":"color_match"}])j"},
      {"make this clip match the look of clip-9",
       R"j([{"id":"step-1","label":"Match colour","parameters":{"elementId":"v1","referenceElementId":"clip-9"},"type":"color_match"}])j"},
      {"add stock footage of ocean waves to the timeline",
       R"j([{"id":"step-1","label":"Place stock video: ocean waves","parameters":{"count":1,"media_type":"video","query":"ocean waves","source":"pexels"},"type":"fetch_media"}])j"},
      {"put 2 stock photos of mountains on the timeline",
       R"j([{"id":"step-1","label":"Place stock photo: mountains","parameters":{"count":2,"media_type":"photo","query":"mountains","source":"pexels"},"type":"fetch_media"}])j"},
      {"replace this clip with a stock video of a city at night",
       R"j([{"id":"step-1","label":"Replace with stock video: a city at night","parameters":{"elementId":"v1","media_type":"video","query":"a city at night","source":"pexels"},"type":"replace_stock_media"}])j"},
      // The older rules keep their plans.
      {"insert stock clip",
       R"j([{"id":"step-1","label":"Insert stock clip","parameters":{"mediaId":"pexels-stock-1","position":"0:00","trackIndex":0},"type":"insert_media"}])j"},
      {"apply a cinematic filter",
       R"j([{"id":"step-1","label":"Apply filter","parameters":{"elementId":"v1","filter":"cinematic","intensity":0.8},"type":"apply_filter"}])j"},
      {"tell me a joke about cats", "[]"},
  };
  for (const auto& r : rows) EXPECT_EQ(planned(r.message), r.want) << r.message;
  // A stock-footage video is still a production of its own.
  EXPECT_NE(planned("make a stock video about volcanoes").find("generate_script"), std::string::npos);
}

// Each pattern scans a bounded stretch from each place it starts at, so a text repeating its
// lead costs in proportion to its length: a text sixteen times as long costs about what sixteen
// short ones cost, where a pattern rescanning the rest of the text from each lead would cost
// sixteen times as much as they.
TEST(OwnJobRules, LongTextsOfTheirShapeStayQuick) {
  for (std::string unit : {"match the ", "stock footage of ", "add stock ", "scene ", "colour match "}) {
    auto plan_of_size = [&](std::size_t size) {
      std::string text = "add ";
      while (text.size() < size) text += unit;
      (void)planned(text);
    };
    const double growth = test_support::work_growth(plan_of_size, 6'250, 100'000);
    EXPECT_LT(growth, 8) << unit << ": a text sixteen times as long cost " << growth << " times the work per byte";
  }
}
