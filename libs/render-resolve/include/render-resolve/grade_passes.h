#pragma once
// The passes of the colour-grading effect kinds: tone curves, hue curves, colour wheels and the
// secondary correction. Malformed curves count as absent, malformed numbers take their default.

#include "compositor-records/records.h"
#include "render-resolve/element_params.h"

namespace render_resolve {

// "curves-rgb": "master", "red", "green", "blue" curves into a 33-entry table.
compositor::EffectPass curves_lut(const ParamMap& params);
// "hue-curves": "hueVsHue", "hueVsSat", "hueVsLuma" into a 33-entry table.
compositor::EffectPass hue_curves_pass(const ParamMap& params);
// "lift-gamma-gain": master and per-channel wheels, clamped.
compositor::EffectPass lift_gamma_gain(const ParamMap& params);
// "hsl-secondary": twelve single numbers.
compositor::EffectPass hsl_secondary_pass(const ParamMap& params);

}  // namespace render_resolve
