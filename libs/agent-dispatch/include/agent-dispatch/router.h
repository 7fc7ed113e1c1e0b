#pragma once
// What becomes of one tool call: the alias table, then the router's own planning steps and the
// handler families in a fixed order. The first slot that claims the name answers, a refusal
// included; a name nobody claims gets the registered or the unknown refusal.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent-dispatch/dispatch.h"
#include "agent-tools/tool_table.h"

namespace agent_dispatch {

// Read from the tool table, in its order: (alias, tool) and the registered names.
extern const std::vector<std::pair<std::string_view, std::string_view>> ACTION_ALIASES;
extern const std::vector<std::string_view> REGISTERED_ACTIONS;

// One whole, byte-for-byte look-up; a miss gives the name unchanged.
std::string normalize_action_alias(std::string_view name);

// A step or family: declines (none) or claims the canonical name with an outcome.
using Family = std::optional<HandlerOutcome> (*)(std::string_view name, const DispatchContext& c,
                                                 const ActionParams& p);

// The router's slots in their binding order (the tool table names each tool's). An empty slot
// declines every name.
using Slot = agent_tools::Family;
inline constexpr std::size_t kSlotCount = static_cast<std::size_t>(Slot::Count);
static_assert(kSlotCount == 7 + 1 + 17);

struct RouterSlots {
  std::array<Family, kSlotCount> slots{};
  Family& operator[](Slot s) { return slots[static_cast<std::size_t>(s)]; }
  Family operator[](Slot s) const { return slots[static_cast<std::size_t>(s)]; }
};

// Every step and family in its slot.
const RouterSlots& built_slots();

// The reply of one call, with the built slots or with a chosen set.
AgentDispatchResponse dispatch_action(std::string_view action_type, const ActionParams& p, const DispatchContext& c);
AgentDispatchResponse dispatch_action(const RouterSlots& slots, std::string_view action_type, const ActionParams& p,
                                      const DispatchContext& c);

// The reply of an outcome for the canonical tool name: an editor command holding a number that
// is not finite becomes a refusal, since the editor could not read it back.
AgentDispatchResponse finish_outcome(std::string_view canonical, HandlerOutcome outcome);

}  // namespace agent_dispatch
