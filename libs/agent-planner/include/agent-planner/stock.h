#pragma once
// Stock-footage videos: script, B-roll search, narration and insertion.

#include <string_view>
#include <vector>

#include "agent-planner/helpers.h"
#include "agent-planner/workflow_step.h"

namespace agent_planner {

// The four-step plan, or nothing when the topic is vague.
std::vector<WorkflowStep> plan_stock_video(std::string_view message, Context context);
// Whether a stock-video request names no topic at all.
bool is_topicless_stock_request(std::string_view message, Context context);
// "top 10", "greatest", "history of" and the like.
bool is_list_request(std::string_view message);

// The string entry key of the context's object under outer, when there is one.
std::optional<std::string> nested_context_text(Context context, std::string_view outer, std::string_view key);

}  // namespace agent_planner
