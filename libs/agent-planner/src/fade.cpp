/*
 * Turns a request for a fade-in transition into an apply_transition step, either as one new step
 * or by rewriting the fade_in steps of a proposed workflow. Both ways take the two clips from ids
 * in the message, or from the context when it names none. The repair checks the request itself;
 * building the new step does not, so its caller must decide when it applies.
 */
#include "agent-planner/fade.h"

#include <algorithm>

#include "agent-planner/pattern.h"
#include "agent-planner/unicode.h"

namespace agent_planner {
namespace {

struct ClipPair {
  std::string from, to;
};

ClipPair clip_pair(std::string_view message, Context context) {
  auto ids = extract_clip_ids(message, context);
  // ids[0] relies on extract_clip_ids returning at least one id. A lone "clip-3" is paired with
  // "clip-3-next".
  ClipPair p{ids[0], ids.size() >= 2 ? ids[1] : ids[0] + "-next"};
  return p;
}

// Builds a fresh set, so keys other than these four are dropped. Old values are kept only when
// they have the right type.
StepParams transition_params(const StepParams& old, const ClipPair& pair) {
  auto string_or = [&](const char* key, const std::string& fallback) {
    auto it = old.find(key);
    return it != old.end() && it->second.is_string() ? it->second.get<std::string>() : fallback;
  };
  std::string type = "fade";
  auto t = old.find("type");
  // "transitionType" is read only when "type" is missing; a "type" that is not a string leaves
  // "fade".
  if (t == old.end()) t = old.find("transitionType");
  if (t != old.end() && t->second.is_string()) type = t->second.get<std::string>();
  double duration = 0.5;
  if (auto d = old.find("duration"); d != old.end() && d->second.is_number()) duration = d->second.get<double>();
  StepParams p;
  p["fromElementId"] = string_or("fromElementId", pair.from);
  p["toElementId"] = string_or("toElementId", pair.to);
  p["type"] = type;
  p["duration"] = duration;
  return p;
}

}  // namespace

bool is_fade_in_transition_request(std::string_view message) {
  static const Pattern fade_in("fade in regex", R"((?i)fade[\s-]?in)");
  const std::string low = lower(message);
  return contains(low, "transition") && fade_in.matches(low);
}

WorkflowStep fade_transition_step(std::string_view message, Context context) {
  ClipPair pair = clip_pair(message, context);
  StepParams p;
  p["fromElementId"] = pair.from;
  p["toElementId"] = pair.to;
  p["type"] = "fade";
  p["duration"] = 0.5;
  return make_step("step-1", "apply_transition", "Apply fade transition", std::move(p));
}

std::vector<WorkflowStep> repair_fade_transition(std::string_view message, Context context,
                                                 std::vector<WorkflowStep> steps) {
  // An apply_transition already among the steps stops the rewrite, so no second one is made from a
  // fade_in.
  if (!is_fade_in_transition_request(message) || !has_type(steps, "fade_in") || has_type(steps, "apply_transition"))
    return steps;
  const ClipPair pair = clip_pair(message, context);
  for (WorkflowStep& s : steps) {
    if (s.type != "fade_in") continue;
    s.type = "apply_transition";
    s.parameters = transition_params(s.parameters, pair);
    // An existing label stays, as do the step's id and dependencies.
    if (!s.label) s.label = "Apply fade transition";
  }
  return steps;
}

}  // namespace agent_planner
