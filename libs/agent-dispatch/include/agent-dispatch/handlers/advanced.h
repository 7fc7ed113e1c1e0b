#pragma once
// Precision edits (roll, slip, slide, swap, ripple trim, lift, extend to the playhead), speed
// curves, timeline length, media insertion, grouping and alignment, track locks, colour matching,
// and the tools passed on to the interface as preferences or deferred jobs.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "agent-dispatch/dispatch.h"

namespace agent_dispatch {

// Claims exactly its 50 names.
std::optional<HandlerOutcome> plan_advanced_timeline_action(std::string_view name, const DispatchContext& c,
                                                            const ActionParams& p);

// The element (with the selection as fallback) and its track, or the refusal: "No element
// selected" (missing selection) or "Element not found: {}" (unsupported).
using ElementAndTrack = std::pair<std::string, std::string>;
std::variant<ElementAndTrack, HandlerOutcome> resolve_element_and_track(const DispatchContext& c,
                                                                        const ActionParams& p);

// The 26 pass-through names: timelinePref or timelineAsync with the tool name.
std::optional<HandlerOutcome> plan_pass_through(std::string_view name, const DispatchContext& c,
                                                const ActionParams& p);
// Queued timelineAsync with "{} requires device or preview UI".
HandlerOutcome queue_device_tool(std::string_view name, const ActionParams& p);

}  // namespace agent_dispatch
