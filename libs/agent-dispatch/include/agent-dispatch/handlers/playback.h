#pragma once
// The project tools (acknowledged only) and the transport: seeks, frame steps, skips, jumps,
// markers and chapters, the loop region, playback speed and master volume.

#include <optional>
#include <string>
#include <string_view>

#include "agent-dispatch/dispatch.h"

namespace agent_dispatch {

// Claims exactly its 9 names: timelinePref with the parameters and "{} acknowledged".
std::optional<HandlerOutcome> plan_project_action(std::string_view name, const DispatchContext& c,
                                                  const ActionParams& p);
// Claims exactly its 22 names.
std::optional<HandlerOutcome> plan_playback_action(std::string_view name, const DispatchContext& c,
                                                   const ActionParams& p);

HandlerOutcome plan_seek(const ActionParams& p);
// Never refuses; the label falls back to `default_label`.
HandlerOutcome plan_marker(Ticks playhead, const ActionParams& p, std::string_view default_label);
// direction +1 or -1; never below 0.
HandlerOutcome plan_skip(int direction, Ticks playhead, const ActionParams& p);
HandlerOutcome plan_playback_speed(const ActionParams& p);

}  // namespace agent_dispatch
