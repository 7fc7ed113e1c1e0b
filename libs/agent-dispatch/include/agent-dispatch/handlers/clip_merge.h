#pragma once
// Requests to combine clips. Each is planned as a duplicate of the target, which the interface
// shows before anything runs; every edit it leads to is undoable.

#include <optional>
#include <string_view>

#include "agent-dispatch/dispatch.h"

namespace agent_dispatch {

// Claims exactly merge_clips, append_clip and nest_clip.
std::optional<HandlerOutcome> plan_clip_merge(std::string_view name, const DispatchContext& c, const ActionParams& p);

}  // namespace agent_dispatch
