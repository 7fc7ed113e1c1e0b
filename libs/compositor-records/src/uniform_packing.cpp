/*
 * Turns the named uniforms of a pass into the flat list of floats its shader block expects.
 * Effects follow the descriptor of their shader: sizes and lanes come from there, start values go
 * in first and the uniforms overwrite them. Transitions share one fixed block of 12 floats and
 * take their lanes and defaults from a table in this file. The two differ in strictness: a
 * described effect fails on a missing or wrongly typed uniform, while a transition falls back to a
 * default.
 */
#include "compositor-records/uniform_packing.h"

#include <algorithm>
#include <array>
#include <string>

namespace compositor {

namespace {

// The pointer leads into the pass's own map, so it is good while the pass is alive and unchanged.
const UniformValue* find(const UniformMap& m, std::string_view name) {
  auto it = m.find(name);
  return it == m.end() ? nullptr : &it->second;
}

// `n` is the expected length and matters for WrongLength alone; the message for the other kinds
// does not use it.
EffectError effect_error(EffectError::Kind kind, const EffectPass& pass, std::string_view name, std::size_t n = 0) {
  return EffectError{kind, pass.shader, std::string(name), n};
}

}  // namespace

Expected<float, EffectError> uniform_number(const EffectPass& pass, std::string_view name) {
  const UniformValue* v = find(pass.uniforms, name);
  if (!v) return Err{effect_error(EffectError::Kind::MissingUniform, pass, name)};
  if (auto* f = std::get_if<float>(v)) return *f;
  return Err{effect_error(EffectError::Kind::NotANumber, pass, name)};
}

Expected<std::vector<float>, EffectError> uniform_vector(const EffectPass& pass, std::string_view name,
                                                         std::size_t length) {
  const UniformValue* v = find(pass.uniforms, name);
  if (!v) return Err{effect_error(EffectError::Kind::MissingUniform, pass, name)};
  auto* list = std::get_if<std::vector<float>>(v);
  // A plain number stored where a list is expected is also reported as WrongLength, not as a
  // separate kind.
  if (!list || list->size() != length) return Err{effect_error(EffectError::Kind::WrongLength, pass, name, length)};
  return *list;
}

Expected<std::vector<float>, EffectError> pack_effect_uniforms(const EffectPass& pass, std::uint32_t width,
                                                               std::uint32_t height) {
  // An unknown shader is no error here: it gets the generic descriptor and its 12-float block. For
  // brightness at 1920x1080 with u_brightness 1.2 the result is 1920, 1080, 0, 0, 1.2, 0, 0, 0.
  const EffectDescriptor& d = effect_descriptor(pass.shader);
  std::vector<float> out(effect_layout_bytes(d.layout) / 4, 0.0f);
  out[0] = static_cast<float>(width);
  out[1] = static_cast<float>(height);
  // Must come before the uniforms, which may write the same lanes; in the generic block these
  // values are what remains when a uniform is absent.
  for (const LaneValue& s : d.starts) out[s.lane] = s.value;
  // The generic block takes what it finds; every other block needs each of its uniforms.
  const bool lenient = d.layout == EffectLayout::Generic;
  for (const EffectUniform& u : d.uniforms) {
    if (lenient) {
      const UniformValue* v = find(pass.uniforms, u.name);
      // A list under the name is skipped just like a missing one, so the lane keeps what it had.
      if (auto* f = v ? std::get_if<float>(v) : nullptr) out[u.lane] = *f;
      continue;
    }
    // A length of 0 marks a single number; anything else is a list copied to consecutive lanes.
    // uniform_vector() has checked the exact length, so the copy cannot run past the lanes the
    // descriptor reserves.
    if (u.length == 0) {
      auto v = uniform_number(pass, u.name);
      if (!v) return Err{v.error()};
      out[u.lane] = *v;
    } else {
      auto v = uniform_vector(pass, u.name, u.length);
      if (!v) return Err{v.error()};
      std::copy(v->begin(), v->end(), out.begin() + u.lane);
    }
  }
  return out;
}

// Gives no way to tell a list from an absent uniform, which is why transitions use the default in
// both cases.
std::optional<float> transition_number(const TransitionPass& pass, std::string_view name) {
  const UniformValue* v = find(pass.uniforms, name);
  if (!v) return std::nullopt;
  if (auto* f = std::get_if<float>(v)) return *f;
  return std::nullopt;
}

namespace {

// A uniform read with its default; an empty name stands for a constant lane.
struct Lane {
  std::string_view name;
  float fallback;
};

// s0 fills lane 4, s1 lane 5 and the colour lanes 8 to 10. Without has_color the colour entries
// are not read and lanes 8 to 11 stay 0.
struct TransitionRow {
  std::vector<std::string_view> shaders;
  Lane s0, s1;
  std::array<Lane, 3> color;  // r, g, b; alpha is 1 when colour lanes are used
  bool has_color;
};

// The first row listing a shader is the one used, so a shader belongs in one row. Lanes depend on
// the row: u_softness is in lane 4 for the wipes but in lane 5 for wedge-wipe, whose angle comes
// first.
const std::vector<TransitionRow>& transition_rows() {
  static const std::vector<TransitionRow> rows = {
      {{"wipe-left", "wipe-right", "wipe-up", "wipe-down", "iris-circle", "iris-diamond", "iris-square",
        "radial-wipe", "clock-wipe", "iris-cross", "inset-wipe"},
       {"u_softness", 0}, {"", 0}, {}, false},
      {{"zoom-in", "zoom-out", "rotate", "cross-zoom", "whip"}, {"u_intensity", 2}, {"", 0}, {}, false},
      {{"swing"}, {"u_intensity", 1}, {"", 0}, {}, false},
      {{"glitch-transition"}, {"u_intensity", 0.5f}, {"", 0}, {}, false},
      {{"slow-zoom-in"}, {"u_max_zoom", 0.12f}, {"u_fade_out_frac", 0.05f}, {}, false},
      {{"checker", "zigzag-blocks", "spiral-boxes", "random-blocks"}, {"u_grid_size", 4}, {"", 0}, {}, false},
      {{"stripes"}, {"u_stripe_count", 8}, {"u_direction", 0}, {}, false},
      {{"venetian-blinds"}, {"u_blind_count", 8}, {"u_direction", 0}, {}, false},
      {{"gradient-wipe"}, {"u_softness", 0}, {"u_direction", 0}, {}, false},
      {{"wedge-wipe"}, {"u_angle", 90}, {"u_softness", 0}, {}, false},
      {{"spin"}, {"u_rotations", 1}, {"", 0}, {}, false},
      {{"blur-dissolve"}, {"u_blur_amount", 20}, {"", 0}, {}, false},
      {{"pixelate-transition"}, {"u_max_pixel_size", 40}, {"", 0}, {}, false},
      {{"ripple"}, {"u_amplitude", 0.05f}, {"u_frequency", 20}, {}, false},
      {{"honeycomb"}, {"u_size", 0.15f}, {"", 0}, {}, false},
      {{"film-dissolve"}, {"u_grain", 0.5f}, {"", 0}, {}, false},
      {{"band-wipe", "band-slide"}, {"u_band_count", 6}, {"", 0}, {}, false},
      {{"flash"}, {"u_intensity", 1}, {"", 0}, {{{"u_color_r", 1}, {"u_color_g", 1}, {"u_color_b", 1}}}, true},
      {{"dip-to-color"}, {"", 0}, {"", 0}, {{{"u_color_r", 0}, {"u_color_g", 0}, {"u_color_b", 0}}}, true},
      {{"light-leak", "paint-splatter", "film-burn"},
       {"u_intensity", 1},
       {"", 0},
       {{{"u_color_r", 1}, {"u_color_g", 0.7f}, {"u_color_b", 0.3f}}},
       true},
  };
  return rows;
}

}  // namespace

std::vector<float> pack_transition_uniforms(const TransitionPass& pass, std::uint32_t width, std::uint32_t height) {
  // Lanes 3, 6 and 7 are not written again and stay 0. A shader found in no row gets just
  // resolution and progress.
  std::vector<float> out(12, 0.0f);
  out[0] = static_cast<float>(width);
  out[1] = static_cast<float>(height);
  // Without a progress the transition is drawn at its midpoint.
  out[2] = transition_number(pass, "u_progress").value_or(0.5f);
  for (const auto& row : transition_rows()) {
    if (std::find(row.shaders.begin(), row.shaders.end(), pass.shader) == row.shaders.end()) continue;
    auto lane = [&](const Lane& l) {
      return l.name.empty() ? l.fallback : transition_number(pass, l.name).value_or(l.fallback);
    };
    // For ripple with neither uniform set, lanes 4 and 5 become 0.05 and 20.
    out[4] = lane(row.s0);
    out[5] = lane(row.s1);
    if (row.has_color) {
      for (int i = 0; i < 3; ++i) out[8 + i] = lane(row.color[i]);
      out[11] = 1.0f;
    }
    break;
  }
  return out;
}

}  // namespace compositor
