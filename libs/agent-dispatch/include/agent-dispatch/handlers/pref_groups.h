#pragma once
// Name groups passed on to the interface as timeline preferences, each with its rule for the
// target element: required (refused without one), optional (null without one) or never looked up.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "agent-dispatch/dispatch.h"

namespace agent_dispatch {

enum class ElementRule : std::uint8_t { Required, Optional, Null };

struct PrefGroup {
  ElementRule element;
  std::initializer_list<std::string_view> names;
};

// The timelinePref of a name in one of the groups (with `message`), "No element selected" for a
// required element that is missing, or none when no group holds the name.
std::optional<HandlerOutcome> plan_grouped_pref(std::span<const PrefGroup> groups, std::string_view name,
                                                const DispatchContext& c, const ActionParams& p,
                                                std::optional<std::string> message = std::nullopt);

}  // namespace agent_dispatch
