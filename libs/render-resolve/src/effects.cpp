/*
 * Turns an element's list of effects into groups of shader passes for one frame. effect_list drops
 * the instances that are disabled or outside their time window, has resolve_effect_params put
 * keyframed values in place of static ones, and passes the result to effect_uniforms. That finds
 * the shader row for the identifier and either derives the uniforms, as for blur and grading, or
 * copies each parameter across. An empty group stands for "nothing to draw" throughout.
 */
#include "render-resolve/effects.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>

#include "compositor-records/effect_descriptors.h"
#include "render-resolve/effect_ids.h"
#include "render-resolve/grade_passes.h"

namespace render_resolve {

using json::Node;

namespace {

using compositor::EffectParamType;

// Every identifier an instance names an effect with a descriptor of its own by: the row, the row
// with every hyphen an underscore, and the descriptor's aliases.
const std::unordered_map<std::string, std::string_view>& own_ids() {
  static const auto table = [] {
    std::unordered_map<std::string, std::string_view> t;
    for (const auto& d : compositor::effect_descriptors()) {
      if (!d.by_instance) continue;
      t.emplace(std::string(d.shader), d.shader);
      std::string u(d.shader);
      std::replace(u.begin(), u.end(), '-', '_');
      if (u != d.shader) t.emplace(std::move(u), d.shader);
      // emplace never overwrites, so where an alias equals a spelling already entered, the earlier
      // row keeps it.
      for (std::string_view alias : d.aliases) t.emplace(std::string(alias), d.shader);
    }
    return t;
  }();
  return table;
}

compositor::EffectPass single_pass(std::string_view kind) {
  compositor::EffectPass p;
  p.shader = std::string(kind);
  return p;
}

}  // namespace

// Rows with a descriptor of their own are looked up first, so their aliases win over the general
// table of shader names.
std::optional<std::string_view> effect_kind_from_id(std::string_view id) {
  const auto& own = own_ids();
  auto it = own.find(std::string(id));
  if (it != own.end()) return it->second;
  return effect_shader_name_from_id(id);
}

float param_f32_either(const ParamMap& params, std::string_view first, std::string_view second,
                       float def) {
  // A value that is not a number does not end the search: with text under the first key and 3
  // under the second, the result is 3. The default applies only when neither holds a number.
  for (std::string_view key : {first, second}) {
    const json::Value* v = param_value(params, key);
    if (v && Node(*v).is_number()) return static_cast<float>(Node(*v).f());
  }
  return def;
}

float effect_number(const ParamMap& params, const compositor::EffectParam& p) {
  // Without an alternative key the main key is passed twice, which merely repeats the same lookup.
  return param_f32_either(params, p.key, p.alt_key.empty() ? p.key : p.alt_key, static_cast<float>(p.def));
}

float effect_number(const ParamMap& params, std::string_view kind, std::string_view key) {
  return effect_number(params, compositor::effect_param(compositor::effect_descriptor(kind), key));
}

compositor::EffectGroup gaussian_blur_passes(std::uint32_t width, std::uint32_t height,
                                             float intensity) {
  // The intensity is relative to a 1920 by 1080 canvas, so the blur covers the same share of the
  // picture at other sizes. Intensity 10 gives a sigma of 2 there and 4 on both axes at 3840 by
  // 2160.
  const float base = intensity / 5.0f;
  const float sx = base * static_cast<float>(width) / 1920.0f;
  const float sy = base * static_cast<float>(height) / 1080.0f;
  const float m = std::max(sx, sy);
  if (m < 0.001f) return {};
  // Variances of successive Gaussian blurs add up, so n rounds of sigma / sqrt(n) equal one blur
  // of sigma. Sigma 80 gives 6400 / 1600 = 4 rounds of 40 each, with a step of 4. Up to the cap of
  // 8 rounds no round exceeds 40; beyond it the sigma per round grows.
  const int n = saturating_ceil_clamped(static_cast<double>(m * m / 1600.0f), 1, 8);
  const float root = std::sqrt(static_cast<float>(n));
  const float sx1 = sx / root, sy1 = sy / root;
  const float step_x = std::max(sx1 / 10.0f, 1.0f), step_y = std::max(sy1 / 10.0f, 1.0f);
  compositor::EffectGroup out;
  out.reserve(static_cast<std::size_t>(n) * 2);
  for (int i = 0; i < n; ++i) {
    // A Gaussian is separable, so each round is one horizontal and one vertical pass with its own
    // sigma and step.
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
  // An amount that is not finite or not above 0 falls back to 10 rather than turning the blur off.
  // The list is empty only when the scaled blur is too small to show.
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
  // The rows whose uniforms are derived from their parameters.
  if (k == "gaussian-blur") return gaussian_blur_passes(width, height, effect_number(params, k, "intensity"));
  if (k == "curves-rgb") return {curves_lut(params)};
  if (k == "hue-curves") return {hue_curves_pass(params)};
  if (k == "lift-gamma-gain") return {lift_gamma_gain(params)};
  // Every other row: each parameter fills its uniform as it is.
  compositor::EffectPass p = single_pass(k);
  for (const auto& param : compositor::effect_descriptor(k).params) {
    // A parameter without a uniform is skipped here. The remaining numeric ones are always sent,
    // with the descriptor's default when the instance has no usable number.
    if (param.uniform.empty()) continue;
    if (param.type == EffectParamType::Color) {
      // Set only when the instance names a colour, so the block keeps its white otherwise.
      if (!param_value(params, param.key)) continue;
      const Color c = element_color(params);
      const std::string u(param.uniform);
      p.uniforms.emplace(u + "_r", c.r);
      p.uniforms.emplace(u + "_g", c.g);
      p.uniforms.emplace(u + "_b", c.b);
      continue;
    }
    p.uniforms.emplace(std::string(param.uniform), effect_number(params, param));
  }
  return {std::move(p)};
}

// Returns the instance's parameters under the same names, with keyframed numbers evaluated at the
// local time. Without channels it is a plain copy.
ParamMap resolve_effect_params(const EffectInstance& fx, const std::optional<ElementAnimations>& animations,
                               Ticks local_time) {
  if (!animations || animations->channels.empty()) return fx.params;
  const auto kind = effect_kind_from_id(fx.type);
  const compositor::EffectDescriptor& d =
      compositor::effect_descriptor(kind ? *kind : std::string_view{});
  // The name may be a parameter's main or alternative key, and the first match decides. A name the
  // descriptor does not list is not animated, even if a channel for it exists.
  auto animates = [&](std::string_view key) {
    for (const auto& p : d.params)
      if (p.key == key || (!p.alt_key.empty() && p.alt_key == key)) return p.animates;
    return false;
  };
  ParamMap out;
  std::string path = "effects.";
  path += fx.id;
  path += ".params.";
  const std::size_t stem = path.size();
  const Ticks t = std::max<Ticks>(local_time, 0);
  for (const auto& [name, value] : fx.params) {
    Node n(value);
    if (n.is_number() && animates(name)) {
      // The buffer is cut back to the shared stem before each name, so a lookup builds
      // "effects.<id>.params.<name>" without leftovers from the previous one.
      path.resize(stem);
      path += name;
      auto it = animations->channels.find(path);
      if (it != animations->channels.end()) {
        // The static number goes along as the fallback for a channel that has no keys.
        out.emplace(name, json::number(evaluate_keyframes(&it->second, t, n.f())));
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
  // The window is capped at half the element so that intro and outro cannot overlap: 3 s on a 4 s
  // element becomes 2 s. fmin ignores a NaN, which then also yields half the duration.
  const double w = std::fmin(timing.duration, d * 0.5);
  // A zero or negative window, or an element without length, counts as always on. With a window of
  // 1 s on 4 s, the intro runs before 1 s, the outro after 3 s and the combo in both.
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

// Groups keep the order of the instances, and an effect without timing runs for the whole element.
std::vector<compositor::EffectGroup> effect_list(
    const std::optional<std::vector<EffectInstance>>& effects,
    const std::optional<ElementAnimations>& animations, Ticks local_time, Ticks duration,
    std::uint32_t width, std::uint32_t height) {
  std::vector<compositor::EffectGroup> out;
  if (!effects) return out;
  for (const auto& fx : *effects) {
    if (!fx.enabled) continue;
    if (fx.timing && !in_window(*fx.timing, local_time, duration)) continue;
    auto passes = effect_uniforms(fx.type, resolve_effect_params(fx, animations, local_time), width, height);
    // Unknown identifiers and blurs too weak to show give no group, so positions in the result
    // need not match those in the effects list.
    if (!passes.empty()) out.push_back(std::move(passes));
  }
  return out;
}

}  // namespace render_resolve
