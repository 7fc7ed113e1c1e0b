#pragma once
// Fade-in transitions between two clips: the request test, the planner's one step, and the
// last pass of every repair that turns single-clip "fade_in" steps into transitions.

#include <string_view>
#include <vector>

#include "agent-planner/helpers.h"
#include "agent-planner/workflow_step.h"

namespace agent_planner {

bool is_fade_in_transition_request(std::string_view message);
WorkflowStep fade_transition_step(std::string_view message, Context context);
std::vector<WorkflowStep> repair_fade_transition(std::string_view message, Context context,
                                                 std::vector<WorkflowStep> steps);

}  // namespace agent_planner
