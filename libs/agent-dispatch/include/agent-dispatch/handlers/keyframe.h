#pragma once
// A keyframe of one animatable property of the target element, at a time, optionally with a value.

#include <optional>
#include <string_view>

#include "agent-dispatch/dispatch.h"

namespace agent_dispatch {

// Claims exactly apply_keyframe.
std::optional<HandlerOutcome> plan_keyframe(std::string_view name, const DispatchContext& c, const ActionParams& p);

}  // namespace agent_dispatch
