#include "render-resolve/effects.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <string>
#include <unordered_map>

#include "render-resolve/effect_ids.h"
#include "render-resolve/grade_passes.h"

namespace render_resolve {

using jsonio::Node;

namespace {

// The kinds with uniform sets of their own; every other kind takes the generic set.
constexpr std::string_view kOwnKinds[] = {
    "glow",           "noise",          "sepia",          "dehaze",
    "levels",         "mirror",         "glitch",         "emboss",
    "invert",         "clarity",        "duotone",        "sharpen",
    "vibrance",       "exposure",       "pixelate",       "vignette",
    "contrast",       "scanlines",      "posterize",      "grayscale",
    "saturation",     "brightness",     "kaleidoscope",   "hue-curves",
    "curves-rgb",     "hue-rotate",     "edge-detect",    "hsl-secondary",
    "gaussian-blur",  "lift-gamma-gain", "color-temperature", "highlights-shadows",
    "chromatic-aberration"};

const std::unordered_map<std::string_view, std::string_view>& own_ids() {
  static const std::deque<std::string> underscored = [] {
    std::deque<std::string> d;
    for (std::string_view k : kOwnKinds) {
      if (k.find('-') == std::string_view::npos) continue;
      std::string u(k);
      std::replace(u.begin(), u.end(), '-', '_');
      d.push_back(std::move(u));
    }
    return d;
  }();
  static const auto table = [] {
    std::unordered_map<std::string_view, std::string_view> t;
    for (std::string_view k : kOwnKinds) t.emplace(k, k);
    for (const std::string& u : underscored) {
      std::string h = u;
      std::replace(h.begin(), h.end(), '_', '-');
      for (std::string_view k : kOwnKinds)
        if (k == h) t.emplace(u, k);
    }
    t.emplace("blur", "gaussian-blur");
    t.emplace("color-wheels", "lift-gamma-gain");
    t.emplace("color_wheels", "lift-gamma-gain");
    t.emplace("secondary_color", "hsl-secondary");
    return t;
  }();
  return table;
}

struct Uniform {
  std::string_view uniform, param;
  float def;
};

struct OwnSet {
  std::string_view kind;
  Uniform u[3];
  int count;
};

// Single-number uniform sets (pixelate and scanlines read two key forms, handled apart).
constexpr OwnSet kOwnSets[] = {
    {"brightness", {{"u_brightness", "brightness", 1.0f}}, 1},
    {"contrast", {{"u_contrast", "contrast", 1.0f}}, 1},
    {"saturation", {{"u_saturation", "saturation", 1.0f}}, 1},
    {"exposure", {{"u_exposure", "exposure", 1.0f}}, 1},
    {"vibrance", {{"u_vibrance", "vibrance", 0.0f}}, 1},
    {"clarity", {{"u_clarity", "clarity", 0.0f}}, 1},
    {"dehaze", {{"u_dehaze", "dehaze", 0.0f}}, 1},
    {"hue-rotate", {{"u_angle", "angle", 0.0f}}, 1},
    {"grayscale", {{"u_intensity", "intensity", 1.0f}}, 1},
    {"sepia", {{"u_intensity", "intensity", 1.0f}}, 1},
    {"invert", {{"u_intensity", "intensity", 1.0f}}, 1},
    {"emboss", {{"u_intensity", "intensity", 1.0f}}, 1},
    {"mirror", {{"u_intensity", "intensity", 1.0f}}, 1},
    {"duotone", {{"u_intensity", "intensity", 1.0f}}, 1},
    {"glow", {{"u_intensity", "intensity", 0.5f}}, 1},
    {"chromatic-aberration", {{"u_intensity", "intensity", 3.0f}}, 1},
    {"sharpen", {{"u_strength", "strength", 1.0f}}, 1},
    {"edge-detect", {{"u_strength", "strength", 1.0f}}, 1},
    {"noise", {{"u_intensity", "intensity", 0.3f}, {"u_seed", "seed", 42.0f}}, 2},
    {"glitch", {{"u_intensity", "intensity", 0.5f}, {"u_amount", "amount", 5.0f}}, 2},
    {"vignette", {{"u_intensity", "intensity", 1.5f}, {"u_spread", "spread", 0.5f}}, 2},
    {"kaleidoscope", {{"u_intensity", "intensity", 1.0f}, {"u_segments", "segments", 6.0f}}, 2},
    {"posterize", {{"u_levels", "levels", 6.0f}}, 1},
    {"color-temperature",
     {{"u_temperature", "temperature", 0.0f}, {"u_tint", "tint", 0.0f}},
     2},
    {"highlights-shadows",
     {{"u_highlights", "highlights", 0.0f}, {"u_shadows", "shadows", 0.0f}},
     2},
    {"levels",
     {{"u_shadows", "shadows", 0.0f},
      {"u_midtones", "midtones", 0.0f},
      {"u_highlights", "highlights", 0.0f}},
     3},
};

compositor::EffectPass single_pass(std::string_view kind) {
  compositor::EffectPass p;
  p.shader = std::string(kind);
  return p;
}

}  // namespace

std::optional<std::string_view> effect_kind_from_id(std::string_view id) {
  const auto& own = own_ids();
  auto it = own.find(id);
  if (it != own.end()) return it->second;
  return effect_shader_name_from_id(id);
}

float param_f32_either(const ParamMap& params, std::string_view first, std::string_view second,
                       float def) {
  for (std::string_view key : {first, second}) {
    const jsonio::Value* v = param_value(params, key);
    if (v && Node(*v).is_number()) return static_cast<float>(Node(*v).f());
  }
  return def;
}

compositor::EffectGroup gaussian_blur_passes(std::uint32_t width, std::uint32_t height,
                                             float intensity) {
  const float base = intensity / 5.0f;
  const float sx = base * static_cast<float>(width) / 1920.0f;
  const float sy = base * static_cast<float>(height) / 1080.0f;
  const float m = std::max(sx, sy);
  if (m < 0.001f) return {};
  const int n = saturating_ceil_clamped(static_cast<double>(m * m / 1600.0f), 1, 8);
  const float root = std::sqrt(static_cast<float>(n));
  const float sx1 = sx / root, sy1 = sy / root;
  const float step_x = std::max(sx1 / 10.0f, 1.0f), step_y = std::max(sy1 / 10.0f, 1.0f);
  compositor::EffectGroup out;
  out.reserve(static_cast<std::size_t>(n) * 2);
  for (int i = 0; i < n; ++i) {
    for (int dir = 0; dir < 2; ++dir) {
      compositor::EffectPass p = single_pass("gaussian-blur");
      p.uniforms.emplace("u_sigma", dir == 0 ? sx1 : sy1);
      p.uniforms.emplace("u_step", dir == 0 ? step_x : step_y);
      p.uniforms.emplace("u_direction",
                         dir == 0 ? std::vector<float>{1, 0} : std::vector<float>{0, 1});
      out.push_back(std::move(p));
    }
  }
  return out;
}

std::vector<compositor::EffectGroup> background_blur_passes(std::uint32_t width,
                                                            std::uint32_t height, double amount) {
  const float intensity = std::isfinite(amount) && amount > 0 ? static_cast<float>(amount) : 10.0f;
  auto passes = gaussian_blur_passes(width, height, intensity);
  if (passes.empty()) return {};
  return {std::move(passes)};
}

compositor::EffectGroup effect_uniforms(std::string_view effect_type, const ParamMap& params,
                                        std::uint32_t width, std::uint32_t height) {
  auto kind = effect_kind_from_id(effect_type);
  if (!kind) return {};
  const std::string_view k = *kind;
  if (k == "gaussian-blur") return gaussian_blur_passes(width, height, param_f32(params, "intensity", 15.0f));
  if (k == "curves-rgb") return {curves_lut(params)};
  if (k == "hue-curves") return {hue_curves_pass(params)};
  if (k == "lift-gamma-gain") return {lift_gamma_gain(params)};
  if (k == "hsl-secondary") return {hsl_secondary_pass(params)};
  compositor::EffectPass p = single_pass(k);
  if (k == "pixelate") {
    p.uniforms.emplace("u_pixel_size", param_f32_either(params, "pixelSize", "pixel_size", 50.0f));
    return {std::move(p)};
  }
  if (k == "scanlines") {
    p.uniforms.emplace("u_intensity", param_f32(params, "intensity", 0.3f));
    p.uniforms.emplace("u_line_width", param_f32_either(params, "lineWidth", "line_width", 300.0f));
    return {std::move(p)};
  }
  for (const auto& set : kOwnSets) {
    if (set.kind != k) continue;
    for (int i = 0; i < set.count; ++i)
      p.uniforms.emplace(std::string(set.u[i].uniform), param_f32(params, set.u[i].param, set.u[i].def));
    return {std::move(p)};
  }
  p.uniforms.emplace("u_intensity", param_f32(params, "intensity", 1.0f));
  p.uniforms.emplace("u_amount", param_f32(params, "amount", 0.0f));
  // The generic block's colour lanes: the rows that tint read them, white unless set.
  if (param_value(params, "color")) {
    const Color c = element_color(params);
    p.uniforms.emplace("u_color_r", c.r);
    p.uniforms.emplace("u_color_g", c.g);
    p.uniforms.emplace("u_color_b", c.b);
  }
  return {std::move(p)};
}

ParamMap resolve_effect_params(std::string_view instance_id, const ParamMap& params,
                               const std::optional<ElementAnimations>& animations,
                               Ticks local_time) {
  if (!animations || animations->channels.empty()) return params;
  ParamMap out;
  std::string path = "effects.";
  path += instance_id;
  path += ".params.";
  const std::size_t stem = path.size();
  const Ticks t = std::max<Ticks>(local_time, 0);
  for (const auto& [name, value] : params) {
    Node n(value);
    if (n.is_number()) {
      path.resize(stem);
      path += name;
      auto it = animations->channels.find(path);
      if (it != animations->channels.end()) {
        out.emplace(name, jsonio::number(evaluate_keyframes(&it->second, t, n.f())));
        continue;
      }
    }
    out.emplace(name, value);
  }
  return out;
}

namespace {

bool in_window(const project_model::EffectTiming& timing, Ticks local_time, Ticks duration) {
  using project_model::EffectPlacement;
  if (timing.placement == EffectPlacement::Full) return true;
  const double t = static_cast<double>(local_time) / 1e6;
  const double d = static_cast<double>(duration) / 1e6;
  const double w = std::fmin(timing.duration, d * 0.5);
  if (!(w > 0)) return true;
  switch (timing.placement) {
    case EffectPlacement::Intro:
      return t < w;
    case EffectPlacement::Outro:
      return t > d - w;
    case EffectPlacement::Combo:
      return t < w || t > d - w;
    case EffectPlacement::Full:
      break;
  }
  return true;
}

}  // namespace

std::vector<compositor::EffectGroup> effect_list(
    const std::optional<std::vector<EffectInstance>>& effects,
    const std::optional<ElementAnimations>& animations, Ticks local_time, Ticks duration,
    std::uint32_t width, std::uint32_t height) {
  std::vector<compositor::EffectGroup> out;
  if (!effects) return out;
  for (const auto& fx : *effects) {
    if (!fx.enabled) continue;
    if (fx.timing && !in_window(*fx.timing, local_time, duration)) continue;
    auto passes = effect_uniforms(fx.type, resolve_effect_params(fx.id, fx.params, animations, local_time),
                                  width, height);
    if (!passes.empty()) out.push_back(std::move(passes));
  }
  return out;
}

}  // namespace render_resolve
