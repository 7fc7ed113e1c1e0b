#pragma once
// The passes of the colour-grading effect kinds whose uniforms are derived from their
// parameters: tone curves, hue curves and colour wheels (the secondary correction's numbers fill
// their uniforms as they are). Malformed curves count as absent, malformed numbers take their
// default.

#include "compositor-records/records.h"
#include "render-resolve/element_params.h"

namespace render_resolve {

// "curves-rgb": "master", "red", "green", "blue" curves into a 33-entry table.
compositor::EffectPass curves_lut(const ParamMap& params);
// "hue-curves": "hueVsHue", "hueVsSat", "hueVsLuma" into a 33-entry table.
compositor::EffectPass hue_curves_pass(const ParamMap& params);
// "lift-gamma-gain": master and per-channel wheels, clamped.
compositor::EffectPass lift_gamma_gain(const ParamMap& params);

}  // namespace render_resolve
