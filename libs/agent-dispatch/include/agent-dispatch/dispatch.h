#pragma once
// One tool call of the assistant: its argument records, the parameter map and context every
// handler reads, what a handler answers, and the reply the interface gets.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "agent-dispatch/planned_action.h"
#include "json/json.h"

namespace agent_dispatch {

// The call's parameters as handlers read them (keys matched byte for byte).
using ActionParams = ParamMap;

// The "context" argument of a call.
struct AgentDispatchContext {
  std::optional<std::string> selectedElementId;
  std::optional<std::string> selectedTrackId;
  std::int64_t playheadTimeTicks = 0;
};

// The "args" argument of agent_dispatch_action.
struct AgentDispatchArgs {
  std::string actionType;
  json::Value parameters;  // null when absent
  AgentDispatchContext context;
};

// Readers in the JSON layer's argument conventions (object form, or an array of all three
// values); they signal their first fault with json::fail.
AgentDispatchArgs read_agent_dispatch_args(json::Node n, json::Ctx c);
AgentDispatchContext read_agent_dispatch_context(json::Node n, json::Ctx c);
json::Result<AgentDispatchContext> deserialize_agent_dispatch_context(json::Node n);

// What a handler knows besides the parameters.
struct DispatchContext {
  Ticks playhead_ticks = 0;
  double frame_rate = 30.0;
  std::optional<std::string> selected_element_id;
  std::optional<std::string> selected_track_id;
  std::vector<std::string> track_ids;
  std::unordered_map<std::string, std::string> element_tracks;
  std::unordered_map<std::string, Ticks> element_starts;
  std::optional<Ticks> timeline_end_ticks;
};

// What a handler answers for a name it claims.
struct HandlerOutcome {
  enum class Variant : std::uint8_t { Planned, Queued, MissingSelection, Unsupported, MissingParams };
  Variant variant = Variant::Unsupported;
  std::optional<PlannedAction> action;  // Planned and Queued
  std::optional<std::string> message;

  static HandlerOutcome planned(PlannedAction a, std::optional<std::string> m = std::nullopt) {
    return {Variant::Planned, std::move(a), std::move(m)};
  }
  static HandlerOutcome queued(PlannedAction a, std::optional<std::string> m = std::nullopt) {
    return {Variant::Queued, std::move(a), std::move(m)};
  }
  static HandlerOutcome missing_selection(std::string m) { return {Variant::MissingSelection, std::nullopt, std::move(m)}; }
  static HandlerOutcome unsupported(std::string m) { return {Variant::Unsupported, std::nullopt, std::move(m)}; }
  static HandlerOutcome missing_params(std::string m) { return {Variant::MissingParams, std::nullopt, std::move(m)}; }
};

// Reply codes in their declaration order.
enum class ReplyCode : std::uint8_t { Ok, MissingSelection, Unsupported, AsyncQueued, MissingParams };
std::string_view reply_code_text(ReplyCode c);

struct AgentDispatchResponse {
  bool ok = false;
  ReplyCode code = ReplyCode::Unsupported;
  std::optional<std::string> message;
  std::optional<PlannedAction> planned;
};

AgentDispatchResponse into_dispatch_response(HandlerOutcome outcome);

// {"ok","code","message"?,"planned"?}, compact.
std::string serialize_dispatch_response(const AgentDispatchResponse& r);

// The map of a call's "parameters": the entries of an object, each value copied whole; any
// other value gives an empty map.
ActionParams action_params_from(json::Value parameters);
// The handlers' context of a call (frame rate 30, no track or element tables).
DispatchContext dispatch_context_from(const AgentDispatchContext& c);

// The command body: the reply text of one call.
std::string agent_dispatch_action(AgentDispatchArgs args);

}  // namespace agent_dispatch
