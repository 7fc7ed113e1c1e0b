#pragma once
// The workflow an assistant turn runs: the model's steps kept, completed or replaced by a plan
// made from the user's words, or nothing for chat and questions.

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "agent-planner/helpers.h"
#include "agent-planner/workflow_step.h"

namespace agent_planner {

// Reads the proposed steps, decides, and writes the answer's steps. Never fails.
std::vector<json::Value> repair_workflow(std::string_view message, Context context,
                                           const std::vector<json::Value>& workflow);
std::vector<WorkflowStep> repair_steps(std::string_view message, Context context, std::vector<WorkflowStep> steps);
// Whether type is among present; the two export tools stand for each other.
bool covers_step_type(std::string_view type, const std::vector<std::string>& present);
// The step types a whole-video plan needs.
std::set<std::string> required_video_tools(std::string_view message, Context context);

}  // namespace agent_planner
