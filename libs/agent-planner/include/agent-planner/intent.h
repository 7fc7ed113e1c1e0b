#pragma once
// Planning from the user's words: whole videos from a topic or a script, one request by the
// ordered rule list, and requests of several steps joined by "then", "and" or commas.

#include <string_view>
#include <vector>

#include "agent-planner/helpers.h"
#include "agent-planner/workflow_step.h"

namespace agent_planner {

bool is_agentic_video_request(std::string_view message);
bool is_script_to_video_request(std::string_view message, Context context);
std::vector<WorkflowStep> plan_agentic_video(std::string_view message, Context context);
std::vector<WorkflowStep> plan_script_to_video(std::string_view message, Context context);

// One request by the ordered rules; empty when no rule found a plan.
std::vector<WorkflowStep> plan_request_intent(std::string_view message, Context context);

// Steps over the pieces of a text between a separator's matches: the next piece from at on,
// trimmed, skipping pieces that are empty after trimming; none at the end.
std::optional<std::string_view> next_split_part(const std::vector<std::string_view>& pieces, std::size_t& at);
std::vector<WorkflowStep> split_multi_step_request(std::string_view message, Context context);

}  // namespace agent_planner
