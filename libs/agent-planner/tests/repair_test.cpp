/*
 * Checks what becomes of a workflow proposed by a model once it is held against the person's
 * message. The helper parses the workflow and the optional context, runs repair_workflow and
 * writes the result as JSON text for an exact comparison. Depending on the message, the model's
 * steps are dropped, kept with missing fields filled in, completed with a further step, or
 * replaced by the plan the rules make. The last test looks directly at two functions behind such
 * decisions: whether one step type stands for another, and which tools a video request needs.
 */
#include <gtest/gtest.h>

#include "agent-planner/repair.h"
#include "plan_test_util.h"

using namespace agent_planner;
using namespace agent_planner::testing;

namespace {
// The workflow has to be the text of a JSON array, since its elements are read one by one; "[]"
// stands for a model that proposed nothing. A null context means none at all, which is not the
// same as an empty object.
std::string repair(const std::string& message, const char* workflow, const char* context = nullptr) {
  // Kept as a local because get() points into it, and repair_workflow reads through that pointer
  // further down.
  Ctx ctx(context);
  std::vector<json::Value> items;
  for (auto& v : json::Value::parse(workflow)) items.push_back(v);
  // Starts as an explicit array so that a result without steps is written as "[]", the text the
  // tests expect for nothing to do.
  json::Value out = json::Value::array();
  for (auto& v : repair_workflow(message, ctx.get(), items)) out.push_back(std::move(v));
  return json::to_text(out);
}
}  // namespace

// With an empty workflow there is nothing to keep, so a result can only come from the message.
TEST(Repair, ExamplesOfTheProbe) {
  EXPECT_EQ(repair("delete this clip", "[]"),
            R"([{"id":"step-1","label":"Delete clip","parameters":{"elementId":"clip-1"},"type":"delete_element"}])");
  // A chained request is split here as well: two steps, the second depending on the first, with
  // the hours in "1:02:03" kept. The text is the same as the one expected from
  // split_multi_step_request for this message.
  EXPECT_EQ(
      repair("split at 1:02:03 then export for youtube", "[]"),
      R"([{"id":"step-1","label":"Split clip","parameters":{"elementId":"clip-1","time":"1:02:03"},"type":"split_clip"},{"dependsOn":["step-1"],"id":"step-2","label":"Export video","parameters":{"codec":"h264","platform":"youtube","quality":"high","resolution":"1080p"},"type":"export_video"}])");
  // No factor is named, so the speed is the rule's 1.5; a message such as "play it at 2x" would
  // carry its own number.
  EXPECT_EQ(repair("speed up the ending", "[]"),
            R"([{"id":"step-1","label":"Change speed","parameters":{"elementId":"clip-1","speed":1.5},"type":"change_speed"}])");
  EXPECT_EQ(repair("hello", "[]"), "[]");
}

// Cases that end with no steps, even when the model offered some: chat mode, a question, a request
// for title ideas. A video request with an empty workflow also stays empty, while the test below
// shows the same kind of request getting a full plan once the model has proposed a step.
TEST(Repair, ChatQuestionsAndNothingToPlan) {
  // A valid step that suits "trim it", so an empty result shows that the step was dropped on
  // purpose. It has no label; where it is kept, "Trim Clip" is made from its type.
  const char* model = R"([{"id":"a","type":"trim_clip","parameters":{}}])";
  struct Case {
    const char* message;
    const char* workflow;
    const char* context;
    const char* want;
  } cases[] = {
      {"trim it", model, R"({"mode":"chat"})", "[]"},
      {"trim it", model, R"({"intent":"chat"})", "[]"},
      // "mode" decides when present: "intent" is not looked at, and the model's trim covers the plan.
      {"trim it", model, R"({"mode":"execute","intent":"chat"})",
       R"([{"id":"a","label":"Trim Clip","parameters":{},"type":"trim_clip"}])"},
      {"what is the best codec for the web?", model, nullptr, "[]"},
      {"make me a video about cats", "[]", nullptr, "[]"},
      {"give me 5 title options", model, nullptr, "[]"},
  };
  for (const auto& c : cases) EXPECT_EQ(repair(c.message, c.workflow, c.context), c.want) << c.message;
}

// Kept steps retain their own ids and parameters, and gaps are filled: a missing id becomes
// "step-1" from its place, a missing label comes from the type. For an added insert, the query
// "city night" turns into the media id "pexels-city-night-1", while the query 5, not being a
// string, gives "pexels-stock-1". Its trackIndex is the string "0", unlike the number 0 in rule
// plans.
TEST(Repair, KeptCompletedOrReplaced) {
  struct Case {
    const char* message;
    const char* workflow;
    const char* want;
  } cases[] = {
      // The insert a stock fetch lacks, depending on the fetch step.
      {"fetch city night and add to timeline after previous",
       R"([{"id":"s1","type":"fetch_media","parameters":{"query":"city night"}}])",
       R"([{"id":"s1","label":"Fetch Media","parameters":{"query":"city night"},"type":"fetch_media"},{"dependsOn":["s1"],"id":"step-2","label":"Insert fetched stock clip on timeline","parameters":{"mediaId":"pexels-city-night-1","position":"after previous","trackIndex":"0"},"type":"insert_media"}])"},
      {"insert the fetched clip", R"([{"type":"fetch_media","parameters":{"query":5}}])",
       R"([{"id":"step-1","label":"Fetch Media","parameters":{"query":5},"type":"fetch_media"},{"dependsOn":["step-1"],"id":"step-2","label":"Insert fetched stock clip on timeline","parameters":{"mediaId":"pexels-stock-1","position":"0:00","trackIndex":"0"},"type":"insert_media"}])"},
      // All-ffmpeg workflows give way to the rule plan.
      {"trim the intro",
       R"([{"command":"ffmpeg -i a b"},{"parameters":{"command":"ffmpeg -i b c"}}])",
       R"([{"id":"step-1","label":"Trim clip","parameters":{"elementId":"clip-1","inPoint":"0:00","outPoint":"0:05"},"type":"trim_clip"}])"},
      // An uncovered plan replaces the model's steps; the export tools stand for each other.
      {"split at 0:03", R"([{"id":"m1","type":"trim_clip","parameters":{}}])",
       R"([{"id":"step-1","label":"Split clip","parameters":{"elementId":"clip-1","time":"0:03"},"type":"split_clip"}])"},
      {"export for youtube", R"([{"id":"m1","type":"export_preset","parameters":{"p":1}}])",
       R"([{"id":"m1","label":"Export Preset","parameters":{"p":1},"type":"export_preset"}])"},
      // A longer plan needs as many model steps as it has.
      {"split at 0:02 then fade out", R"([{"id":"m","type":"split_clip","parameters":{}}])",
       R"([{"id":"step-1","label":"Split clip","parameters":{"elementId":"clip-1","time":"0:02"},"type":"split_clip"},{"dependsOn":["step-1"],"id":"step-2","label":"Fade out","parameters":{"duration":1.0,"elementId":"clip-1"},"type":"fade_out"}])"},
      {"split at 0:02 then fade out",
       R"([{"id":"m","type":"fade_out","parameters":{}},{"id":"n","type":"split_clip","label":"mine","parameters":{}}])",
       R"([{"id":"m","label":"Fade Out","parameters":{},"type":"fade_out"},{"id":"n","label":"mine","parameters":{},"type":"split_clip"}])"},
      // Fixed requests with an empty rule plan.
      {"what is the best animated explainer style", R"([{"id":"g","type":"generate_script","parameters":{}}])",
       R"([{"id":"step-1","label":"Generate character art","parameters":{"height":1080,"prompt":"SaaS pricing","width":1920},"type":"generate_image"},{"id":"step-2","label":"Generate narration","parameters":{"text":"Explainer about SaaS pricing","voice":"default"},"type":"generate_tts"},{"id":"step-3","label":"Generate explainer video","parameters":{"duration":60,"prompt":"SaaS pricing"},"type":"generate_video"}])"},
      // With a generate_video step the search goes on, and nothing else applies: kept.
      {"what is the best animated explainer style", R"([{"id":"g","type":"generate_video","parameters":{}}])",
       R"([{"id":"g","label":"Generate Video","parameters":{},"type":"generate_video"}])"},
      {"a bullet point list on 'Espresso at home'", R"([{"id":"g","type":"generate_script","parameters":{}}])",
       R"([{"id":"step-1","label":"Bullet script","parameters":{"format":"markdown","text":"# Espresso at home\n\n- Point 1\n- Point 2\n- Point 3"},"type":"copy_text"}])"},
      {"background music from stock", R"([{"id":"f","type":"fetch_media","parameters":{}}])",
       R"([{"id":"step-1","label":"Add background music","parameters":{"mediaId":"pixabay-audio-1","volume":0.7},"type":"add_background_music"}])"},
      {"make me a video about coffee", R"([{"id":"f","type":"generate_video","parameters":{}}])",
       R"([{"id":"step-1","label":"Write script: coffee","parameters":{"duration":"60 seconds","tone":"engaging","topic":"coffee","videoType":"general"},"type":"generate_script"},{"id":"step-2","label":"Generate TTS audio","parameters":{"text":"Narration for coffee","videoType":"general","voice":"default"},"type":"generate_tts"},{"dependsOn":["step-2"],"id":"step-3","label":"Generate general video","parameters":{"aspectRatio":"16:9","duration":60,"prompt":"coffee","style":"standard","videoType":"general"},"type":"generate_video"},{"id":"step-4","label":"Import video to timeline","parameters":{"mediaId":"generated-coffee-1","position":"0:00","trackIndex":0,"videoType":"general"},"type":"insert_media"}])"},
      // The fade repair runs on kept workflows.
      {"split clip-a with a fade-in transition into clip-b",
       R"([{"id":"a","type":"split_clip","parameters":{}},{"id":"b","type":"fade_in","parameters":{"duration":2},"dependsOn":["a"]}])",
       R"([{"id":"a","label":"Split Clip","parameters":{},"type":"split_clip"},{"dependsOn":["a"],"id":"b","label":"Fade In","parameters":{"duration":2.0,"fromElementId":"clip-a","toElementId":"clip-b","type":"fade"},"type":"apply_transition"}])"},
  };
  // Order does not matter for coverage: a fade_out before a split_clip still covers "split at 0:02
  // then fade out" and stays in the model's order. In the fade repair the step keeps its id, label
  // and dependency, but its type becomes apply_transition and the two clip ids come from the
  // message.
  for (const auto& c : cases) EXPECT_EQ(repair(c.message, c.workflow), c.want) << c.message;
}

// The first argument is the type looked for, the set holds the types on offer. The two export
// tools cover each other in both directions.
TEST(Repair, CoversStepType) {
  EXPECT_TRUE(covers_step_type("export_video", {"export_preset"}));
  EXPECT_TRUE(covers_step_type("export_preset", {"export_video"}));
  // Sharing the "export_" prefix is not enough; a GIF export is not covered by a video export.
  EXPECT_FALSE(covers_step_type("export_gif", {"export_video"}));
  // Types are compared with their case, so "Trim_clip" does not match "trim_clip".
  EXPECT_FALSE(covers_step_type("Trim_clip", {"trim_clip"}));
  // A set is compared, so this fixes which tools are needed but not their order.
  EXPECT_EQ(required_video_tools("turn my script into a video", nullptr),
            (std::set<std::string>{"copy_text", "generate_tts", "generate_video", "insert_media"}));
}
