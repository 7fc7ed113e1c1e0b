/*
 * Pins the exact replies of workflow validation and of the check made before an action runs.
 * Workflow texts go through a helper that parses them, validates the root value and folds success
 * and failure into one string, so whole replies are compared byte for byte. Readiness documents
 * are read separately, because their tests need both the fields and the error text. The table test
 * guards the name lists that both checks rely on, and the remaining tests use tools from those
 * lists as inputs.
 */
#include <gtest/gtest.h>

#include <set>

#include "agent-dispatch/validation.h"

using namespace agent_dispatch;

namespace {
// The "error: " prefix keeps a failed call distinct from a reply, so a table row can expect either
// with one string comparison.
std::string validate(const char* workflow) {
  auto doc = json::Doc::parse(workflow);
  EXPECT_TRUE(doc) << workflow;
  auto r = agent_validate_workflow(doc->root());
  return r ? *r : "error: " + r.error();
}
// Hands back the Result unopened, so a caller can test the fields of a good document or the bare
// error text of a bad one.
json::Result<EditorReadiness> readiness(const char* json) {
  auto doc = json::Doc::parse(json);
  return json::read(doc->root(), json::Ctx{json::Profile::Args, json::Mode::Direct}, read_editor_readiness);
}
}  // namespace

// Works by set sizes: inserting a name already present does not grow the set, so a size equal to
// the number of entries proves there are no repeats.
TEST(ValidationTables, CountsAndDisjointSets) {
  // The sets are the tool table's (its own test counts them): disjoint, each name once.
  std::set<std::string_view> known;
  for (const auto& r : required_params()) known.insert(r.tool);
  EXPECT_EQ(known.size(), required_params().size());
  for (auto t : VALIDATION_EXTRA_TYPES) known.insert(t);
  // The same set keeps growing, so this catches a repeat among the extra types and also a name
  // shared with the parameter rows. With 3 rows and 2 extras the size must be 5; one shared name
  // would leave 4.
  EXPECT_EQ(known.size(), required_params().size() + VALIDATION_EXTRA_TYPES.size());
  // Checked in a set of its own because overlap with the parameter rows is expected: "trim_clip"
  // is listed here and has required parameters too.
  EXPECT_EQ(std::set<std::string_view>(CLIP_REQUIRED_TOOLS.begin(), CLIP_REQUIRED_TOOLS.end()).size(),
            CLIP_REQUIRED_TOOLS.size());
  // The vector comparison is ordered, so the sequence of the parameter names is pinned as well as
  // their presence.
  EXPECT_EQ(*required_params_of("roll_edit"), (std::vector<std::string_view>{"elementId1", "elementId2", "time"}));
  // An empty list is still an entry: the tool is known and requires nothing, which is why a step
  // of this type without parameters validates below.
  EXPECT_TRUE(required_params_of("razor_at_playhead")->empty());
  // Every entry is a bare tool name.
  auto is_name = [](std::string_view n) {
    // The empty test is needed because a search in an empty string also gives npos and would pass
    // as a name.
    return !n.empty() && n.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") == std::string_view::npos;
  };
  for (auto t : known) EXPECT_TRUE(is_name(t)) << t;
  for (auto t : CLIP_REQUIRED_TOOLS) EXPECT_TRUE(is_name(t)) << t;
  EXPECT_EQ(CLIP_REQUIRED_TOOLS.front(), "trim_clip");
  EXPECT_EQ(VALIDATION_EXTRA_TYPES.front(), "add_text");  // in the tool table's order
}

// Within a step, the id issue comes before the type or parameter issue. A blank id " " is reported
// with a null stepId, yet the missing_param issues of that step carry " ". A duplicate points at
// the latest earlier use: with "a" at 0, 1 and 2, the third names index 1, not 0. Ids are compared
// untrimmed, so " a" is no duplicate of "a".
TEST(ValidateWorkflow, IssuesInOrderAndPruning) {
  // In the dependsOn row, "q" and "c" go because no step has those ids. "" stays because the third
  // step's id is empty, so ids of later steps count, and "b" keeps its dependency on itself. Rows
  // whose message ends in a bracket before the quote use the R"j( delimiter, since that pair would
  // close a plain raw string.
  struct Case {
    const char* workflow;
    const char* reply;
  } cases[] = {
      {"[]", R"({"issues":[],"ok":true,"steps":[]})"},
      {R"([{"id":" ","type":"trim_clip","parameters":{}}])",
       R"({"issues":[{"code":"missing_id","message":"Step 0 is missing a non-empty id","stepId":null,"stepIndex":0},)"
       R"({"code":"missing_param","message":"Step \" \" (trim_clip) is missing required parameter \"elementId\"","stepId":" ","stepIndex":0},)"
       R"({"code":"missing_param","message":"Step \" \" (trim_clip) is missing required parameter \"inPoint\"","stepId":" ","stepIndex":0},)"
       R"({"code":"missing_param","message":"Step \" \" (trim_clip) is missing required parameter \"outPoint\"","stepId":" ","stepIndex":0}],)"
       R"("ok":false,"steps":[{"id":" ","parameters":{},"type":"trim_clip"}]})"},
      {R"([{"id":"a","type":"undo_x"},{"id":"a","type":"export_video"},{"id":"a","type":"  "},{"id":" a","type":"fade_in"}])",
       R"({"issues":[{"code":"unknown_type","message":"Unknown action type \"undo_x\"","stepId":"a","stepIndex":0},)"
       R"j({"code":"duplicate_id","message":"Duplicate step id \"a\" (also used at index 0)","stepId":"a","stepIndex":1},)j"
       R"j({"code":"duplicate_id","message":"Duplicate step id \"a\" (also used at index 1)","stepId":"a","stepIndex":2},)j"
       R"({"code":"missing_type","message":"Step \"a\" is missing a non-empty type","stepId":"a","stepIndex":2}],)"
       R"("ok":false,"steps":[{"id":"a","parameters":{},"type":"undo_x"},{"id":"a","parameters":{},"type":"export_video"},)"
       R"({"id":"a","parameters":{},"type":"  "},{"id":" a","parameters":{},"type":"fade_in"}]})"},
      // Types are trimmed for the checks and kept as received; only key presence counts.
      {R"([{"id":"s","type":" trim_clip ","parameters":{"elementId":null,"inPoint":"","outPoint":0}},{"id":"t","type":"razor_at_playhead"},{"id":"u","type":"set_speed_curve"}])",
       R"({"issues":[],"ok":true,"steps":[{"id":"s","parameters":{"elementId":null,"inPoint":"","outPoint":0},"type":" trim_clip "},)"
       R"({"id":"t","parameters":{},"type":"razor_at_playhead"},{"id":"u","parameters":{},"type":"set_speed_curve"}]})"},
      {R"([{"id":"x","type":"Trim_Clip"},{"id":"y","type":"undo"}])",
       R"({"issues":[{"code":"unknown_type","message":"Unknown action type \"Trim_Clip\"","stepId":"x","stepIndex":0},)"
       R"({"code":"unknown_type","message":"Unknown action type \"undo\"","stepId":"y","stepIndex":1}],)"
       R"("ok":false,"steps":[{"id":"x","parameters":{},"type":"Trim_Clip"},{"id":"y","parameters":{},"type":"undo"}]})"},
      // Two empty ids are not duplicates.
      {R"([{"id":"","type":"fade_in"},{"id":"","type":"fade_in"}])",
       R"({"issues":[{"code":"missing_id","message":"Step 0 is missing a non-empty id","stepId":null,"stepIndex":0},)"
       R"({"code":"missing_id","message":"Step 1 is missing a non-empty id","stepId":null,"stepIndex":1}],)"
       R"("ok":false,"steps":[{"id":"","parameters":{},"type":"fade_in"},{"id":"","parameters":{},"type":"fade_in"}]})"},
      // Unknown dependencies are dropped without an issue; a list stays present when emptied.
      {R"([{"id":"a","type":"fade_in","dependsOn":["",  "q"]},{"id":"b","type":"fade_out","dependsOn":["a","c","b"],"label":"L"},{"id":"","type":"fade_in"}])",
       R"({"issues":[{"code":"missing_id","message":"Step 2 is missing a non-empty id","stepId":null,"stepIndex":2}],)"
       R"("ok":false,"steps":[{"dependsOn":[""],"id":"a","parameters":{},"type":"fade_in"},)"
       R"({"dependsOn":["a","b"],"id":"b","label":"L","parameters":{},"type":"fade_out"},{"id":"","parameters":{},"type":"fade_in"}]})"},
      {R"([{"id":"a","type":"fade_in","dependsOn":["z"]}])",
       R"({"issues":[],"ok":true,"steps":[{"dependsOn":[],"id":"a","parameters":{},"type":"fade_in"}]})"},
      // The array form: id, type, parameters, label, dependsOn.
      {R"([["a","split_clip",{"time":1}]])",
       R"({"issues":[{"code":"missing_param","message":"Step \"a\" (split_clip) is missing required parameter \"elementId\"","stepId":"a","stepIndex":0}],)"
       R"("ok":false,"steps":[{"id":"a","parameters":{"time":1},"type":"split_clip"}]})"},
  };
  // Compared as text, so key order inside the objects and the order of issues both matter.
  for (const auto& c : cases) EXPECT_EQ(validate(c.workflow), c.reply) << c.workflow;
}

// A step of the wrong shape yields one error and no reply, even when its neighbours are readable,
// as with the 7 after a good step. An unknown type such as "undo" is only an issue in a normal
// reply.
TEST(ValidateWorkflow, StrictReaderFailsTheWholeCall) {
  struct Case {
    const char* workflow;
    const char* error;
  } cases[] = {
      {R"([{"type":"undo"}])", "invalid workflow step: missing field `id`"},
      {R"([{"id":"a"}])", "invalid workflow step: missing field `type`"},
      {R"([{"id":"a","type":"undo","parameters":null}])", "invalid workflow step: invalid type: null, expected a map"},
      {R"([{"id":"a","type":"undo","parameters":[]}])", "invalid workflow step: invalid type: sequence, expected a map"},
      {R"([{"id":"a","type":"undo","dependsOn":[1]}])", "invalid workflow step: invalid type: integer `1`, expected a string"},
      {R"([{"id":"a","type":"undo","label":5}])", "invalid workflow step: invalid type: integer `5`, expected a string"},
      {R"([{"id":" trim_clip ","type":1}])", "invalid workflow step: invalid type: integer `1`, expected a string"},
      {R"([{"id":"a","type":"undo"},7])", "invalid workflow step: invalid type: integer `7`, expected struct WorkflowStep"},
      {R"([["a"]])", "invalid workflow step: invalid length 1, expected struct WorkflowStep with 5 elements"},
  };
  for (const auto& c : cases) EXPECT_EQ(validate(c.workflow), std::string("error: ") + c.error) << c.workflow;
  // Label and dependencies may be null; parameters may be absent.
  EXPECT_EQ(validate(R"([{"id":"a","type":"undo","label":null,"dependsOn":null}])"),
            R"({"issues":[{"code":"unknown_type","message":"Unknown action type \"undo\"","stepId":"a","stepIndex":0}],"ok":false,"steps":[{"id":"a","parameters":{},"type":"undo"}]})");
}

// A refusal needs both an empty timeline and a listed type. The type is matched as given, so "
// split_clip" passes here, whereas workflow validation trims before its checks.
TEST(Preflight, ExactActionTypeAndReadinessReading) {
  EditorReadiness empty_timeline;
  EditorReadiness one_clip;
  one_clip.timeline_clip_count = 1;
  EXPECT_EQ(serialize_preflight_reply(preflight_before_execute(empty_timeline, "split_clip")),
            "{\"message\":\"Can\u2019t run \u201csplit_clip\u201d \u2014 add a clip to the timeline first.\",\"ok\":false}");
  EXPECT_EQ(preflight_before_execute(empty_timeline, "trim_clip"),
            "Can\u2019t run \u201ctrim_clip\u201d \u2014 add a clip to the timeline first.");
  EXPECT_EQ(preflight_before_execute(empty_timeline, "ffmpeg"),
            "Can\u2019t run \u201cffmpeg\u201d \u2014 add a clip to the timeline first.");
  for (const char* type : {"add_text", "Split_Clip", " split_clip", "razor_tool", "undo", ""})
    EXPECT_EQ(serialize_preflight_reply(preflight_before_execute(empty_timeline, type)), R"({"ok":true})") << type;
  // A single clip is enough to lift the refusal; no message means the action may go ahead.
  EXPECT_FALSE(preflight_before_execute(one_clip, "split_clip"));

  // 4294967295 is the largest 32-bit unsigned value and must survive unchanged. The unknown key is
  // ignored, and a null selection reads as absent.
  auto r = readiness(R"({"has_selection":true,"asset_count":4294967295,"audio_asset_count":0,"video_asset_count":0,"timeline_clip_count":2,"selected_element_id":null,"extra":1})");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->asset_count, 4294967295u);
  EXPECT_EQ(r->timeline_clip_count, 2u);
  EXPECT_FALSE(r->selected_element_id);
  // Out of range and wrong type give different wording: -1 and 4294967296, one past the maximum,
  // are invalid values, while 2.5 is an invalid type. The number 1 is not accepted as a boolean.
  struct Bad {
    const char* json;
    const char* error;
  } bad[] = {
      {R"({"has_selection":true,"asset_count":0,"audio_asset_count":0,"video_asset_count":0})", "missing field `timeline_clip_count`"},
      {R"({"has_selection":true,"asset_count":0,"audio_asset_count":0,"video_asset_count":0,"timeline_clip_count":-1})",
       "invalid value: integer `-1`, expected u32"},
      {R"({"has_selection":true,"asset_count":0,"audio_asset_count":0,"video_asset_count":0,"timeline_clip_count":2.5})",
       "invalid type: floating point `2.5`, expected u32"},
      {R"({"has_selection":true,"asset_count":4294967296,"audio_asset_count":0,"video_asset_count":0,"timeline_clip_count":0})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"has_selection":1,"asset_count":0,"audio_asset_count":0,"video_asset_count":0,"timeline_clip_count":0})",
       "invalid type: integer `1`, expected a boolean"},
  };
  for (const auto& b : bad) {
    auto e = readiness(b.json);
    // Must stop the test here, since the error text is read next and exists only when reading
    // failed.
    ASSERT_FALSE(e) << b.json;
    EXPECT_EQ(e.error(), b.error);
  }
}
