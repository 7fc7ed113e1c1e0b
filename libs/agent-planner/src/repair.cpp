/*
 * Settles what finally runs when a model has proposed a workflow: its own steps, the plan the
 * rules derive from the same message, or a fixed answer. The JSON entry point turns the workflow
 * into steps, hands them to repair_steps and serializes the result. There, chat and advice
 * requests end with no steps, a missing timeline insert is added, and only then are the model's
 * steps compared with the rule plan, so the added insert counts in that comparison. Fixed answers
 * are considered only when the rule plan does not win. Whichever steps are chosen pass through the
 * fade repair last.
 */
#include "agent-planner/repair.h"

#include <algorithm>

#include "agent-planner/advisory.h"
#include "agent-planner/fade.h"
#include "agent-planner/intent.h"
#include "agent-planner/unicode.h"

namespace agent_planner {
namespace {

using Steps = std::vector<WorkflowStep>;

// "intent" is read only when "mode" is absent, so a mode other than "chat" hides an intent of
// "chat". A missing context, a non-object or a non-string value is not chat.
bool is_chat(Context context) {
  if (!context || !context->is_object()) return false;
  auto it = context->find("mode");
  if (it == context->end()) it = context->find("intent");
  return it != context->end() && it->is_string() && it->get_ref<const std::string&>() == "chat";
}

// A model workflow that fetched stock media but never puts it on the timeline gets the insert.
void add_missing_insert(std::string_view low, Steps& steps) {
  if (!contains_any(low, {"add to timeline", "add first", "insert", "to timeline", "montage", "make a stock",
                          "using stock"}))
    return;
  auto fetch = std::find_if(steps.begin(), steps.end(), [](const WorkflowStep& s) { return s.type == "fetch_media"; });
  // Nothing to do without a fetch to take the clip from, or when some insert is already there.
  if (fetch == steps.end() || has_type(steps, "insert_media")) return;
  // The media id is derived from the fetch's own query, so the insert refers to what was fetched;
  // a missing or non-string query falls back to "stock".
  std::string query = "stock";
  if (auto q = fetch->parameters.find("query"); q != fetch->parameters.end() && q->second.is_string())
    query = q->second.get<std::string>();
  std::string depends = fetch->id.empty() ? std::string("step-1") : fetch->id;
  // Numbered by count, so a workflow of three steps gets step-4, made dependent on the fetch step.
  WorkflowStep insert = make_step("step-" + std::to_string(steps.size() + 1), "insert_media",
                                  "Insert fetched stock clip on timeline",
                                  {{"mediaId", stock_media_id(query)},
                                   {"position", contains(low, "after previous") ? "after previous" : "0:00"},
                                   {"trackIndex", "0"}});
  insert.dependsOn = std::vector<std::string>{std::move(depends)};
  steps.push_back(std::move(insert));
}

// Requests the rules plan as jobs of the back end's own (repairs, scene changes, colour
// matching, stock media placed in the project), which a message may name without any word of
// the list above.
const std::initializer_list<std::string_view> kOwnJobWords = {
    "stabili", "denois", "de-nois", "noise", "flicker", "shaky", "steady", "steadier", "scene", "match",
    "stock", "footage", "b-roll"};

// Compares step types only, not their order or parameters. A one-step plan needs just its type
// present.
bool plan_is_covered(const Steps& plan, const Steps& workflow) {
  std::vector<std::string> present;
  for (const WorkflowStep& s : workflow) {
    if (!s.type.empty()) present.push_back(s.type);
  }
  if (plan.size() == 1) return covers_step_type(plan[0].type, present);
  // Without the count check, a plan with two steps of one type would pass as covered by a single
  // such step.
  if (workflow.size() < plan.size()) return false;
  return std::all_of(plan.begin(), plan.end(),
                     [&](const WorkflowStep& s) { return covers_step_type(s.type, present); });
}

// One absent type is enough for true, and the callers then replace the whole workflow rather than
// fill the gap.
bool lacks_video_tool(std::string_view message, Context context, const Steps& steps) {
  for (const std::string& tool : required_video_tools(message, context)) {
    if (!has_type(steps, tool)) return true;
  }
  return false;
}

Steps explainer_plan(std::string_view message) {
  const std::string topic = extract_topic(message, "SaaS pricing");
  Steps s;
  s.push_back(make_step("step-1", "generate_image", "Generate character art",
                        {{"prompt", topic}, {"width", 1920}, {"height", 1080}}));
  s.push_back(make_step("step-2", "generate_tts", "Generate narration",
                        {{"text", "Explainer about " + topic}, {"voice", "default"}}));
  s.push_back(make_step("step-3", "generate_video", "Generate explainer video", {{"prompt", topic}, {"duration", 60}}));
  return s;
}

// The fixed requests that answer whatever the model proposed; none applying keeps the steps.
Steps fixed_requests(std::string_view message, std::string_view low, Context context, Steps steps) {
  // The checks run in order and the first that applies wins. Title requests are answered without
  // any steps, so whatever the model proposed is dropped.
  if (contains_any(low, {"title options", "give me 5 title"})) return {};
  if (contains(low, "animated explainer") && !has_type(steps, "generate_video")) return explainer_plan(message);
  // The whole workflow gives way to one markdown copy_text step with a heading and three
  // placeholder points.
  if (contains_any(low, {"bullet-point", "bullet point"}) && has_type(steps, "generate_script")) {
    Steps s;
    s.push_back(make_step("step-1", "copy_text", "Bullet script",
                          {{"text", "# " + extract_topic(message, "tutorial") + "\n\n- Point 1\n- Point 2\n- Point 3"},
                           {"format", "markdown"}}));
    return s;
  }
  // The model fetched stock media but added no music: one music step replaces everything it
  // proposed.
  if (contains(low, "background music") && contains(low, "stock") && has_type(steps, "fetch_media") &&
      !has_type(steps, "add_background_music")) {
    Steps s;
    s.push_back(make_step("step-1", "add_background_music", "Add background music",
                          {{"mediaId", "pixabay-audio-1"}, {"volume", 0.7}}));
    return s;
  }
  if (is_script_to_video_request(message, context) && lacks_video_tool(message, context, steps))
    return plan_script_to_video(message, context);
  if (is_agentic_video_request(message) && lacks_video_tool(message, context, steps))
    return plan_agentic_video(message, context);
  return steps;
}

}  // namespace

// The two export tools stand in for each other, so a planned export_preset is covered by an
// export_video; other types must be equal.
bool covers_step_type(std::string_view type, const std::vector<std::string>& present) {
  const bool export_tool = type == "export_video" || type == "export_preset";
  return std::any_of(present.begin(), present.end(), [&](const std::string& p) {
    return p == type || (export_tool && (p == "export_video" || p == "export_preset"));
  });
}

// A script already in the request is copied as text; otherwise one has to be generated. The other
// three types are needed in both cases.
std::set<std::string> required_video_tools(std::string_view message, Context context) {
  return {is_script_to_video_request(message, context) ? "copy_text" : "generate_script", "generate_tts",
          "generate_video", "insert_media"};
}

Steps repair_steps(std::string_view message, Context context, Steps steps) {
  if (is_chat(context) || is_advisory_question(message)) return {};
  const std::string low = lower(message);
  // With no steps from the model, the message must hold at least one editing or job word before
  // the rules may plan anything. Steps that do exist skip this test.
  if (steps.empty() &&
      !contains_any(low, {"trim", "split", "cut", "autocut", "caption", "transcribe", "export", "fade", "transition",
                          "filter", "speed", "duplicate", "delete", "remove", "silence", "beat", "sync", "highlight",
                          "generate", "insert", "fetch", "make a video", "create a video", "stock video"}) &&
      !contains_any(low, kOwnJobWords))
    return {};
  if (!steps.empty()) add_missing_insert(low, steps);

  Steps plan = split_multi_step_request(message, context);
  // True for an empty workflow as well, since all_of over nothing holds, so a non-empty rule plan
  // then takes over.
  const bool all_ffmpeg = std::all_of(steps.begin(), steps.end(), [](const WorkflowStep& s) { return s.type == "ffmpeg"; });
  // The rule plan replaces the model's steps whole; the two are never merged. An empty plan leaves
  // the model's steps in place, subject to the fixed requests below.
  if (!plan.empty() && (all_ffmpeg || !plan_is_covered(plan, steps)))
    return repair_fade_transition(message, context, std::move(plan));
  return repair_fade_transition(message, context, fixed_requests(message, low, context, std::move(steps)));
}

// If the text cannot be parsed back, the item list stays empty and the request is handled as if
// the model had proposed nothing.
std::vector<json::Value> repair_workflow(std::string_view message, Context context,
                                           const std::vector<json::Value>& workflow) {
  // The reader works on the parsed form; the values round-trip through their exact JSON text.
  json::Value array(workflow);
  if (!array.is_array()) array = json::Value::array();
  auto doc = json::Doc::parse(json::to_text(array));
  std::vector<json::Node> items;
  if (doc) {
    for (std::size_t i = 0; i < doc->root().size(); ++i) items.push_back(doc->root()[i]);
  }
  // A JSON null context becomes a null pointer, so the code below sees one form of "no context".
  if (context && context->is_null()) context = nullptr;
  return serialize_workflow_steps(repair_steps(message, context, parse_workflow_steps(items)));
}

}  // namespace agent_planner
