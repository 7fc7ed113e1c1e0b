#include "render-resolve/grade_passes.h"

#include <algorithm>

#include "render-resolve/color_grade.h"

namespace render_resolve {

namespace {

std::optional<CurvePoints> curve(const ParamMap& params, std::string_view key, float lo, float hi) {
  const jsonio::Value* v = param_value(params, key);
  if (!v) return std::nullopt;
  return read_curve_points(*v, lo, hi);
}

compositor::EffectPass lut_pass(std::string_view kind, const ParamMap& params, const CurveLut& lut) {
  compositor::EffectPass p;
  p.shader = std::string(kind);
  p.uniforms.emplace("u_intensity", param_f32(params, "intensity", 1.0f));
  p.uniforms.emplace("u_lut", std::vector<float>(lut.begin(), lut.end()));
  return p;
}

}  // namespace

compositor::EffectPass curves_lut(const ParamMap& params) {
  return lut_pass("curves-rgb", params,
                  rgb_curves_lut(curve(params, "master", 0, 1), curve(params, "red", 0, 1),
                                 curve(params, "green", 0, 1), curve(params, "blue", 0, 1)));
}

compositor::EffectPass hue_curves_pass(const ParamMap& params) {
  return lut_pass("hue-curves", params,
                  hue_curves_lut(curve(params, "hueVsHue", -1, 1), curve(params, "hueVsSat", -1, 1),
                                 curve(params, "hueVsLuma", -1, 1)));
}

compositor::EffectPass lift_gamma_gain(const ParamMap& params) {
  const float lift = param_f32(params, "lift", 0), gamma = param_f32(params, "gamma", 1),
              gain = param_f32(params, "gain", 1);
  static constexpr std::string_view kLift[] = {"liftR", "liftG", "liftB"};
  static constexpr std::string_view kGamma[] = {"gammaR", "gammaG", "gammaB"};
  static constexpr std::string_view kGain[] = {"gainR", "gainG", "gainB"};
  std::vector<float> l(3), g(3), k(3);
  for (int c = 0; c < 3; ++c) {
    l[c] = std::clamp(lift + param_f32(params, kLift[c], 0), -1.0f, 1.0f);
    g[c] = std::clamp(gamma * param_f32(params, kGamma[c], 1), 0.05f, 5.0f);
    k[c] = std::clamp(gain * param_f32(params, kGain[c], 1), 0.0f, 4.0f);
  }
  compositor::EffectPass p;
  p.shader = "lift-gamma-gain";
  p.uniforms.emplace("u_intensity", param_f32(params, "intensity", 1.0f));
  p.uniforms.emplace("u_lift", std::move(l));
  p.uniforms.emplace("u_gamma", std::move(g));
  p.uniforms.emplace("u_gain", std::move(k));
  return p;
}

compositor::EffectPass hsl_secondary_pass(const ParamMap& params) {
  struct Row {
    std::string_view uniform, param;
    float def;
  };
  static constexpr Row kRows[] = {
      {"u_intensity", "intensity", 1.0f},        {"u_hue_center", "hueCenter", 0.0f},
      {"u_hue_width", "hueWidth", 360.0f},       {"u_hue_softness", "hueSoftness", 20.0f},
      {"u_range_softness", "rangeSoftness", 0.1f}, {"u_sat_min", "satMin", 0.0f},
      {"u_sat_max", "satMax", 1.0f},             {"u_lum_min", "lumMin", 0.0f},
      {"u_lum_max", "lumMax", 1.0f},             {"u_hue_shift", "hueShift", 0.0f},
      {"u_sat_scale", "satScale", 1.0f},         {"u_lum_scale", "lumScale", 1.0f},
  };
  compositor::EffectPass p;
  p.shader = "hsl-secondary";
  for (const auto& r : kRows) p.uniforms.emplace(std::string(r.uniform), param_f32(params, r.param, r.def));
  return p;
}

}  // namespace render_resolve
