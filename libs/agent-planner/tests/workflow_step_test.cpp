#include <gtest/gtest.h>

#include <set>
#include <string>

#include "agent-planner/workflow_step.h"

using namespace agent_planner;

namespace {
// Reads a JSON array text with the lenient reader and writes the steps back as one array.
std::string round_trip(const char* json) {
  auto doc = json::Doc::parse(json);
  EXPECT_TRUE(doc) << doc.error();
  std::vector<json::Node> items;
  for (std::size_t i = 0; i < doc->root().size(); ++i) items.push_back(doc->root()[i]);
  auto steps = parse_workflow_steps(items);
  // The streamed form and the value form agree.
  std::string streamed;
  {
    json::Writer w(streamed);
    w.check_key_order(true);
    w.open_array();
    for (const auto& s : steps) write_workflow_step(w, s);
    w.close_array();
  }
  json::Value values = json::Value::array();
  for (auto& v : serialize_workflow_steps(steps)) values.push_back(std::move(v));
  EXPECT_EQ(json::to_text(values), streamed);
  return streamed;
}
}  // namespace

TEST(KnownTools, TheSetAsTheTableHoldsIt) {
  const auto& names = known_tools();
  // As many as the table marks known (its own test counts them), each once.
  EXPECT_EQ(std::set<std::string_view>(names.begin(), names.end()).size(), names.size());
  EXPECT_EQ(names.front(), "trim_clip");
  EXPECT_EQ(names.back(), "ffmpeg");
  EXPECT_TRUE(is_known_tool("apply_LUT"));
  EXPECT_TRUE(is_known_tool("apply_HSL"));
  EXPECT_TRUE(is_known_tool("export_subtitles"));
  for (const char* not_member : {"apply_lut", "Trim_clip", " trim_clip", "auto_cut", "enable_chroma", "set_speed_curve", ""})
    EXPECT_FALSE(is_known_tool(not_member)) << not_member;
}

TEST(ParseWorkflowSteps, TypesIdsParametersAndLabels) {
  struct Case {
    const char* input;
    const char* output;
  } cases[] = {
      // The type from the id; the id then becomes the position.
      {R"([{"id":"split_clip"}])", R"([{"id":"step-1","label":"Split Clip","parameters":{},"type":"split_clip"}])"},
      {R"([{"type":"  trim_clip  "}])", R"([{"id":"step-1","label":"Trim Clip","parameters":{},"type":"trim_clip"}])"},
      // An explicit unknown type drops the element; the id is not consulted.
      {R"([{"type":"zoom","id":"split_clip"}])", "[]"},
      // A blank type falls back to the id.
      {R"([{"type":" ","id":"undo"}])", R"([{"id":"step-1","label":"Undo","parameters":{},"type":"undo"}])"},
      // ffmpeg from a command under "arguments"; the label is the command's first 80 characters.
      {R"([{"arguments":{"command":"-i a.mp4 b.mp4"}}])",
       R"([{"id":"step-1","label":"-i a.mp4 b.mp4","parameters":{"command":"-i a.mp4 b.mp4"},"type":"ffmpeg"}])"},
      // A top-level command: ffmpeg with no parameters.
      {R"([{"command":"x"}])", R"([{"id":"step-1","label":"Run FFmpeg","parameters":{},"type":"ffmpeg"}])"},
      // For ffmpeg a given label is replaced; a command that is not a text gives "Run FFmpeg".
      {R"([{"type":"ffmpeg","label":"Convert","parameters":{"command":5}}])",
       R"([{"id":"step-1","label":"Run FFmpeg","parameters":{"command":5},"type":"ffmpeg"}])"},
      // "parameters" present but not an object: "arguments" is not looked at.
      {R"([{"parameters":"x","arguments":{"command":"c"}}])", "[]"},
      // Ids: a number, an empty text or a tool name become the position among accepted steps.
      {R"([5,{"type":"undo","id":7},{"type":"redo","id":""},{"type":"undo","id":"redo"},{"type":"undo","id":"a"},{"type":"undo","id":"a"}])",
       R"([{"id":"step-1","label":"Undo","parameters":{},"type":"undo"},{"id":"step-2","label":"Redo","parameters":{},"type":"redo"},{"id":"step-3","label":"Undo","parameters":{},"type":"undo"},{"id":"a","label":"Undo","parameters":{},"type":"undo"},{"id":"a","label":"Undo","parameters":{},"type":"undo"}])"},
      // Dependencies keep strings only; a string value gives none.
      {R"([{"type":"undo","dependsOn":["step-1",3,null]},{"type":"undo","dependsOn":[1]},{"type":"undo","dependsOn":"x"}])",
       R"([{"dependsOn":["step-1"],"id":"step-1","label":"Undo","parameters":{},"type":"undo"},{"dependsOn":[],"id":"step-2","label":"Undo","parameters":{},"type":"undo"},{"id":"step-3","label":"Undo","parameters":{},"type":"undo"}])"},
      // An empty label stays; labels of other types are kept as given.
      {R"([{"type":"undo","label":""},{"type":"undo","label":" x "}])",
       R"([{"id":"step-1","label":"","parameters":{},"type":"undo"},{"id":"step-2","label":" x ","parameters":{},"type":"undo"}])"},
      // The id as written is kept when only its trimmed text is a tool.
      {R"([{"id":" split_clip "}])", R"([{"id":" split_clip ","label":"Split Clip","parameters":{},"type":"split_clip"}])"},
      // Capitals and digits in words stay.
      {R"([{"type":"apply_LUT"},{"type":"add_3d_text"}])",
       R"([{"id":"step-1","label":"Apply LUT","parameters":{},"type":"apply_LUT"},{"id":"step-2","label":"Add 3d Text","parameters":{},"type":"add_3d_text"}])"},
      // Parameters come back in byte order with number kinds kept.
      {R"([{"type":"trim_clip","parameters":{"z":1,"a":1.0,"m":[{"y":1,"b":2}]}}])",
       R"([{"id":"step-1","label":"Trim Clip","parameters":{"a":1.0,"m":[{"b":2,"y":1}],"z":1},"type":"trim_clip"}])"},
  };
  for (const auto& c : cases) EXPECT_EQ(round_trip(c.input), c.output) << c.input;
}

TEST(ParseWorkflowSteps, FfmpegLabelCountsCharactersNotBytes) {
  std::string command;
  for (int i = 0; i < 90; ++i) command += "é";
  std::string json = R"([{"parameters":{"command":")" + command + R"("}}])";
  std::string out = round_trip(json.c_str());
  std::string label;
  for (int i = 0; i < 80; ++i) label += "é";
  EXPECT_NE(out.find(R"("label":")" + label + R"(")"), std::string::npos) << out;
}

TEST(CompleteLabel, WordsAndWhiteSpace) {
  EXPECT_EQ(complete_label("apply_transition"), "Apply Transition");
  EXPECT_EQ(complete_label("__a__b_"), "A B");
  EXPECT_EQ(complete_label("ßx_y"), "SSx Y");
  EXPECT_EQ(complete_label("a\u00a0b"), "A B");  // a no-break space splits words too
}

TEST(MakeStep, LabelPresentNoDependencies) {
  StepParams p{{"elementId", "c1"}};
  WorkflowStep s = make_step("step-1", "split_clip", "Split", p);
  EXPECT_EQ(s.label, "Split");
  EXPECT_FALSE(s.dependsOn);
  EXPECT_EQ(json::to_text(serialize_workflow_steps({s})[0]),
            R"({"id":"step-1","label":"Split","parameters":{"elementId":"c1"},"type":"split_clip"})");
}
