#pragma once
// Effects, filter looks, body effects and text animations on one element: the preset catalogue,
// and any other "apply_" tool as a generic effect or filter look.

#include <vector>
#include <optional>
#include <string_view>

#include "agent-dispatch/dispatch.h"

namespace agent_dispatch {

struct EffectPreset {
  std::string_view name;
  std::string_view id;
};
// Ordered by name length, then by name (the look-up keeps its own hashed set of them).
extern const std::vector<EffectPreset> EFFECT_PRESETS;

// The preset id of the catalogue name equal to `name` byte for byte. Allocates nothing: a gate
// on the length, then whole-name comparison among names of that length.
std::optional<std::string_view> resolve_effect_preset(std::string_view name);

std::optional<HandlerOutcome> plan_effect(std::string_view name, const DispatchContext& c, const ActionParams& p);
// Any remaining "apply_" name, except the keyframe, audio, transition, speed and time tools.
std::optional<HandlerOutcome> plan_generic_effect(std::string_view name, const DispatchContext& c,
                                                  const ActionParams& p);

}  // namespace agent_dispatch
