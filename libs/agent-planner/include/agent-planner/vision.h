#pragma once
// Requests about what a clip shows: highlights, silence, smart cuts, content removal, tags,
// clip search, descriptions, scene changes, thumbnails and reframing.

#include <string_view>
#include <vector>

#include "agent-planner/helpers.h"
#include "agent-planner/workflow_step.h"

namespace agent_planner {

// One or two steps, or nothing when no family of phrases applies.
std::vector<WorkflowStep> plan_vision_request(std::string_view message, Context context);

// A captured decimal as a signed 64-bit integer, none when it does not read as one (too large,
// or digits beyond ASCII that Unicode \d matched).
std::optional<std::int64_t> read_i64(std::string_view digits);

}  // namespace agent_planner
