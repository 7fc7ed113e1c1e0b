/*
 * Builds the shader passes of three colour grades from an element's parameters. The two curve
 * grades bake their curves into a lookup table sent as u_lut, while the third sends one value per
 * colour channel for lift, gamma and gain. Each pass uses the effect kind as shader name and
 * carries u_intensity, so kinds and uniform names must match the shaders.
 */
#include "render-resolve/grade_passes.h"

#include <algorithm>

#include "render-resolve/color_grade.h"
#include "render-resolve/effects.h"

namespace render_resolve {

namespace {

// A curve the kind's descriptor lists under `key`.
std::optional<CurvePoints> curve(const ParamMap& params, std::string_view kind, std::string_view key, float lo,
                                 float hi) {
  // An absent curve stays nullopt, so the table builder is told that none was set. The limits
  // passed on are 0 to 1 for RGB curves and -1 to 1 for hue curves.
  const json::Value* v = param_value(params, compositor::effect_param(compositor::effect_descriptor(kind), key).key);
  if (!v) return std::nullopt;
  return read_curve_points(*v, lo, hi);
}

compositor::EffectPass lut_pass(std::string_view kind, const ParamMap& params, const CurveLut& lut) {
  compositor::EffectPass p;
  p.shader = std::string(kind);
  p.uniforms.emplace("u_intensity", effect_number(params, kind, "intensity"));
  p.uniforms.emplace("u_lut", std::vector<float>(lut.begin(), lut.end()));
  return p;
}

}  // namespace

compositor::EffectPass curves_lut(const ParamMap& params) {
  return lut_pass("curves-rgb", params,
                  rgb_curves_lut(curve(params, "curves-rgb", "master", 0, 1), curve(params, "curves-rgb", "red", 0, 1),
                                 curve(params, "curves-rgb", "green", 0, 1), curve(params, "curves-rgb", "blue", 0, 1)));
}

compositor::EffectPass hue_curves_pass(const ParamMap& params) {
  return lut_pass("hue-curves", params,
                  hue_curves_lut(curve(params, "hue-curves", "hueVsHue", -1, 1), curve(params, "hue-curves", "hueVsSat", -1, 1),
                                 curve(params, "hue-curves", "hueVsLuma", -1, 1)));
}

compositor::EffectPass lift_gamma_gain(const ParamMap& params) {
  constexpr std::string_view kKind = "lift-gamma-gain";
  auto number = [&](std::string_view key) { return effect_number(params, kKind, key); };
  const float lift = number("lift"), gamma = number("gamma"), gain = number("gain");
  static constexpr std::string_view kLift[] = {"liftR", "liftG", "liftB"};
  static constexpr std::string_view kGamma[] = {"gammaR", "gammaG", "gammaB"};
  static constexpr std::string_view kGain[] = {"gainR", "gainG", "gainB"};
  std::vector<float> l(3), g(3), k(3);
  for (int c = 0; c < 3; ++c) {
    // Lift adds its master and channel values, while gamma and gain multiply theirs, each clamped
    // after combining. A lift of 0.2 with liftR 0.9 makes 1.1 and is held at 1. The floor of 0.05
    // keeps gamma above zero.
    l[c] = std::clamp(lift + number(kLift[c]), -1.0f, 1.0f);
    g[c] = std::clamp(gamma * number(kGamma[c]), 0.05f, 5.0f);
    k[c] = std::clamp(gain * number(kGain[c]), 0.0f, 4.0f);
  }
  compositor::EffectPass p;
  p.shader = std::string(kKind);
  p.uniforms.emplace("u_intensity", number("intensity"));
  p.uniforms.emplace("u_lift", std::move(l));
  p.uniforms.emplace("u_gamma", std::move(g));
  p.uniforms.emplace("u_gain", std::move(k));
  return p;
}

}  // namespace render_resolve
