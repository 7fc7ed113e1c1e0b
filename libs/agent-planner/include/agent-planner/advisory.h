#pragma once
// Questions that want an answer in words rather than an edit.

#include <string_view>

namespace agent_planner {

bool is_advisory_question(std::string_view message);

}  // namespace agent_planner
