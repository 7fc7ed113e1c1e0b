#pragma once
// Keyframed parameters: the value of an animated number at an element-local time.

#include <optional>
#include <string_view>

#include "project-model/animation.h"
#include "render-resolve/numbers.h"

namespace render_resolve {

using project_model::ElementAnimations;
using project_model::ScalarAnimationKey;
using project_model::ScalarChannel;

// The channel under `path` (exact key) evaluated at t; static_value when there is none.
double animated_param(const std::optional<ElementAnimations>& animations, std::string_view path,
                      Ticks t, double static_value);
double animated_param(const ElementAnimations* animations, std::string_view path, Ticks t,
                      double static_value);

// A channel with keys replaces the static value entirely; t below 0 is evaluated at 0.
double evaluate_keyframes(const ScalarChannel* channel, Ticks t, double static_value);

// The value of a cubic Bezier segment at time t, found by a fixed 20-step bisection.
double bezier_ease(Ticks t, const ScalarAnimationKey& left, const ScalarAnimationKey& right);

}  // namespace render_resolve
