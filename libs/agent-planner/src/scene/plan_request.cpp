// The panel's one planning call. With the open scene in the context the scene rules come first,
// since they know what the person sees; the general rules (whole videos, stock media, scripts,
// captions) follow. A plan that names an element the scene does not hold is no plan: the person
// gets a sentence instead of a step that fails when run.

#include "agent-planner/advisory.h"
#include "agent-planner/repair.h"
#include "agent-planner/request.h"
#include "agent-planner/scene_plan.h"
#include "agent-planner/unicode.h"

namespace agent_planner {
namespace {

bool is_chat(Context context) {
  if (!context || !context->is_object()) return false;
  auto it = context->find("mode");
  if (it == context->end()) it = context->find("intent");
  return it != context->end() && it->is_string() && it->get<std::string>() == "chat";
}

// The general rules name the selected element, or "clip-1" when the context has none, and
// "{id}-next" for the clip after one. Ids the scene does not hold are put right where the scene
// tells: the element the words or the selection give, the clip after the first of a pair.
// What cannot be told is left as the rules wrote it, and the run's check names it.
void aim_at_scene(std::vector<WorkflowStep>& steps, std::string_view message, const SceneView& view) {
  const std::string low = lower(message);
  const Resolved r = resolve_targets(low, view, Want::Any);
  const SceneElement* target = r.missing.empty() && !r.targets.empty() ? r.targets.front() : nullptr;
  auto known = [&](const json::Value& v) { return v.is_string() && view.find(v.get<std::string>()); };
  for (WorkflowStep& s : steps) {
    for (const char* key : {"elementId", "referenceElementId", "fromElementId"}) {
      auto it = s.parameters.find(key);
      if (it == s.parameters.end() || known(it->second) || !target) continue;
      it->second = target->id;
      if (std::string_view(key) == "elementId" && s.parameters.contains("trackId")) s.parameters["trackId"] = target->track_id;
    }
    auto to = s.parameters.find("toElementId");
    auto from = s.parameters.find("fromElementId");
    if (to != s.parameters.end() && !known(to->second) && from != s.parameters.end() && known(from->second)) {
      const SceneElement* a = view.find(from->second.get<std::string>());
      const SceneElement* next = nullptr;
      for (const auto& e : view.elements) {
        if (&e != a && e.track_id == a->track_id && e.start >= a->end && (!next || e.start < next->start)) next = &e;
      }
      if (next) to->second = next->id;
    }
  }
}

std::string quoted(std::string_view message) {
  std::string t = trimmed(message);
  if (t.size() > 60) t = cut_label(t, 57) + "\u2026";
  return "\u201c" + t + "\u201d";
}

}  // namespace

std::string unplanned_reply(std::string_view message) {
  const std::string low = lower(message);
  std::string examples;
  if (contains_any(low, {"music", "sound", "audio", "volume", "voice", "loud", "quiet"}))
    examples = "\u201cturn the music down by 30%\u201d, \u201cmute the second clip\u201d or \u201cfade out the music at the end\u201d";
  else if (contains_any(low, {"title", "text", "caption", "words"}))
    examples = "\u201cadd a title saying \"Hello\" at the top\u201d, \u201cmake the title red\u201d or \u201cdelete the title\u201d";
  else if (contains_any(low, {"colour", "color", "look", "filter", "effect", "bright", "dark"}))
    examples = "\u201cmake the first clip black and white\u201d, \u201cmake it brighter\u201d or \u201cadd a vignette\u201d";
  else
    examples = "\u201ctrim the first 3 seconds of the second clip\u201d, \u201csplit the clip at 2 seconds\u201d or "
               "\u201cadd a crossfade between the two clips\u201d";
  return "I could not tell which edit " + quoted(message) + " asks for; requests such as " + examples + " work.";
}

RequestPlan plan_request(std::string_view message, Context context) {
  RequestPlan out;
  if (is_chat(context) || is_advisory_question(message)) return out;
  // An empty timeline has nothing for the words to name: the general rules plan, and the run's
  // check before each step says what is missing.
  auto view = read_scene_view(context);
  if (view && view->elements.empty()) view.reset();
  if (view) {
    ScenePlan sp = plan_scene_request(message, *view);
    if (sp.understood) {
      out.understood = true;
      out.steps = std::move(sp.steps);
      if (!sp.reply.empty()) out.reply = std::move(sp.reply);
      return out;
    }
  }
  out.steps = repair_steps(message, context, {});
  if (view) aim_at_scene(out.steps, message, *view);
  if (out.steps.size() > kMostWorkflowSteps) {
    out.steps.clear();
    out.reply = "That plan would take more than " + std::to_string(kMostWorkflowSteps) + " steps; ask for fewer at a time.";
    return out;
  }
  if (out.steps.empty()) out.reply = unplanned_reply(message);
  out.understood = !out.steps.empty();
  return out;
}

}  // namespace agent_planner

namespace agent_planner {

json::Result<std::string> agent_plan_request(const json::Value& payload) {
  if (!payload.is_object()) return json::Error{"the payload must be an object"};
  auto message = payload.find("message");
  if (message == payload.end() || !message->is_string()) return json::Error{"the payload needs a \"message\" text"};
  auto context = payload.find("context");
  const json::Value* ctx = context != payload.end() && !context->is_null() ? &*context : nullptr;
  RequestPlan plan = plan_request(message->get_ref<const std::string&>(), ctx);
  json::Value out = json::Value::object();
  json::Value steps = json::Value::array();
  for (auto& s : serialize_workflow_steps(plan.steps)) steps.push_back(std::move(s));
  out["steps"] = std::move(steps);
  out["reply"] = plan.reply ? json::Value(*plan.reply) : json::Value(nullptr);
  out["understood"] = plan.understood;
  // Only a request that names no edit of the editor needs the text model (chat, a script, a
  // picture described): for the rest the rules' sentence is the answer, model or not.
  bool edit = plan.understood;
  for (const Clause& c : read_request(message->get_ref<const std::string&>()).clauses) {
    // Words that name what is on the timeline ask something of it, even in words the rules do
    // not know: the rules' sentence says what they do know.
    if (c.action || c.unoffered || !c.targets.empty()) edit = true;
  }
  out["needsModel"] = !edit;
  return out.dump();
}

}  // namespace agent_planner
