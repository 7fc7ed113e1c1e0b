#pragma once
// Planning a request against the open scene, with no text model: the editor's own commands and
// jobs for every plain edit, aimed at the elements the words name, with the numbers the words
// give. And the one entry the assistant panel asks: the scene rules first, then the general
// rules, and when neither plans, a sentence that says what could not be told.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent-planner/helpers.h"
#include "agent-planner/scene.h"
#include "agent-planner/workflow_step.h"

namespace agent_planner {

// A workflow holds at most this many steps.
inline constexpr std::size_t kMostWorkflowSteps = 50;

struct ScenePlan {
  std::vector<WorkflowStep> steps;
  // A sentence for the person when the request was understood but cannot be planned as said
  // ("There is no second clip."), or when nothing was understood.
  std::string reply;
  bool understood = false;  // some rule knew the request (steps or a reply)
};

// The scene rules alone.
ScenePlan plan_scene_request(std::string_view message, const SceneView& view);

// What the panel shows: steps, or a reply sentence (or both empty for chat and questions).
struct RequestPlan {
  std::vector<WorkflowStep> steps;
  std::optional<std::string> reply;
  bool understood = false;  // the rules knew the request (steps, or a reply saying why not)
};
RequestPlan plan_request(std::string_view message, Context context);

// The sentence for a request no rule plans: what could not be told, and phrasings that work.
std::string unplanned_reply(std::string_view message);

}  // namespace agent_planner

namespace agent_planner {
// The command body: payload {"message", "context"?} to {"steps": [...], "reply": text or null,
// "understood": boolean}.
json::Result<std::string> agent_plan_request(const json::Value& payload);
}  // namespace agent_planner
