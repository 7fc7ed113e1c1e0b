#pragma once
// How every handler reads a tool call's parameters and context: present texts, numbers, times,
// element ids and tracks. Pure functions; an absent answer is the only negative one.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent-dispatch/dispatch.h"
#include "editor-protocol/multi_element.h"

namespace agent_dispatch {

using editor_protocol::ElementRef;

// The entry under key, or nothing.
const json::Value* param(const ActionParams& p, std::string_view key);

// A JSON string of at least one byte, untrimmed.
std::optional<std::string> param_str(const ActionParams& p, std::string_view key);
// A JSON number, or a text holding a decimal number (Unicode-trimmed; inf, infinity and nan in
// any case).
std::optional<double> param_number(const json::Value* v);
// Seconds from a number, "minute N", a plain decimal text, or an MM:SS / HH:MM:SS timecode.
std::optional<double> param_seconds(const json::Value* v);
// seconds × 1,000,000, half away from zero, saturating; NaN gives 0.
Ticks seconds_to_ticks(double seconds);

std::optional<std::string> first_element_ids_item(const ActionParams& p);
// "elementId", "elementId1", the first of "elementIds", then the fallback.
std::optional<std::string> element_id_param(const ActionParams& p, const std::optional<std::string>& fallback);
std::optional<std::string> track_for_element(const DispatchContext& c, std::string_view element_id);
std::optional<std::string> resolve_track_id(const DispatchContext& c, const std::optional<std::string>& track_id);
std::vector<ElementRef> element_refs_from_params(const ActionParams& p, const DispatchContext& c);
// Whether a key other than "elementId"/"elementIds" holds something besides null or "".
bool has_other_params(const ActionParams& p);
ActionParams copy_params(const ActionParams& p);

}  // namespace agent_dispatch
