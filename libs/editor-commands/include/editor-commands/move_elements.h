#pragma once
// Helpers of the moveElements command shared with other commands.

#include <cstdint>

#include "project-model/element.h"

namespace editor_commands {

// The element with startTime replaced; every other field kept.
void set_element_start(project_model::TimelineElement& e, std::int64_t start);

}  // namespace editor_commands
