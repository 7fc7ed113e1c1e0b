#pragma once
// Transition tools resolved to the renderer's transition ids, planned on one element.

#include <vector>
#include <optional>
#include <string>
#include <string_view>

#include "agent-dispatch/dispatch.h"

namespace agent_dispatch {

struct TransitionRow {
  std::string_view name;
  std::string_view id;
};
// The named transitions, sorted by name.
extern const std::vector<TransitionRow> TRANSITION_CATALOGUE;

// The four short names, or "apply_…_transition" of at least 11 bytes.
bool is_transition_tool(std::string_view name);
// A transition word: thirteen known words, otherwise the word with "_" written "-".
std::string resolve_transition_id(std::string_view word);
// The generic call's word, the directional names, the catalogue, then the rule on the name.
std::string transition_catalogue(std::string_view name, const ActionParams& p);

std::optional<HandlerOutcome> plan_transition(std::string_view name, const DispatchContext& c, const ActionParams& p);

}  // namespace agent_dispatch
