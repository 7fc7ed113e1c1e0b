#pragma once
// The everyday clip edits (undo, redo, fades, trim, loop, split, volume, speed, reverse, move,
// delete, select, duplicate) and five single-tool handlers that the advanced family routes to.

#include <optional>
#include <string_view>

#include "agent-dispatch/dispatch.h"

namespace agent_dispatch {

// Claims exactly its 14 names and declines every other.
std::optional<HandlerOutcome> plan_basic_clip_action(std::string_view name, const DispatchContext& c,
                                                     const ActionParams& p);

HandlerOutcome plan_fade(const ActionParams& p, FadeDirection direction);
HandlerOutcome plan_move_element(const DispatchContext& c, const ActionParams& p);
HandlerOutcome plan_close_gap(const DispatchContext& c, const ActionParams& p);
HandlerOutcome plan_mute_clip(const DispatchContext& c, const ActionParams& p);
HandlerOutcome plan_detach_audio(const DispatchContext& c, const ActionParams& p);
HandlerOutcome plan_freeze_frame(const DispatchContext& c, const ActionParams& p);
HandlerOutcome plan_ripple_delete(const ActionParams& p);

}  // namespace agent_dispatch
