#pragma once
// How one element sits and blends in the frame, and the project's canvas settings. The family
// checks no value against a range: it gathers the call's parameters, fills defaults and leaves
// applying them to the interface.

#include <optional>
#include <string>
#include <string_view>

#include "agent-dispatch/dispatch.h"

namespace agent_dispatch {

// Every parameter except "elementId" and "elementIds", each value copied whole.
ParamMap copy_params_without_element_keys(const ActionParams& p);

// setCompositing: the caller's parameters less the element keys, then the overlay over them.
HandlerOutcome plan_compositing_action(std::string_view name, std::string element_id, const ActionParams& p,
                                       ParamMap overlay);
HandlerOutcome plan_project_compositing_action(std::string_view name, const ActionParams& p, ParamMap overlay);

// The fifteen per-element setters; declines every other name.
std::optional<HandlerOutcome> apply_compositing_setter(std::string_view name, const DispatchContext& c,
                                                       const ActionParams& p);

// The router's compositing step: the setters, the four project-level names, face_blur,
// center_on_screen and every "composite_" name.
std::optional<HandlerOutcome> plan_compositing_step(std::string_view name, const DispatchContext& c,
                                                    const ActionParams& p);

}  // namespace agent_dispatch
