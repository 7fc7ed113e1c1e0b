#include "compositor-records/uniform_packing.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <string>

namespace compositor {

const std::vector<std::string_view> kClassicEffectShaders = {
    "gaussian-blur", "brightness",  "contrast",         "saturation", "grayscale",         "sepia",
    "invert",        "hue-rotate",  "vignette",         "pixelate",   "sharpen",           "noise",
    "chromatic-aberration",         "glow",             "edge-detect", "emboss",           "posterize",
    "glitch",        "kaleidoscope", "mirror",          "scanlines",  "color-temperature", "duotone",
    "exposure",      "highlights-shadows",              "vibrance",   "clarity",           "levels",
    "dehaze",        "core-matte"};

EffectLayout effect_layout(std::string_view shader) {
  if (shader == "lift-gamma-gain") return EffectLayout::LiftGammaGain;
  if (shader == "hsl-secondary") return EffectLayout::Secondary;
  if (shader == "curves-rgb" || shader == "hue-curves") return EffectLayout::Curve;
  if (std::find(kClassicEffectShaders.begin(), kClassicEffectShaders.end(), shader) != kClassicEffectShaders.end())
    return EffectLayout::Classic;
  return EffectLayout::Generic;
}

std::size_t effect_layout_bytes(EffectLayout layout) {
  switch (layout) {
    case EffectLayout::Classic:
      return 32;
    case EffectLayout::Curve:
      return 560;
    case EffectLayout::LiftGammaGain:
      return 80;
    case EffectLayout::Secondary:
      return 64;
    case EffectLayout::Generic:
      return 48;
  }
  return 0;
}

namespace {

const UniformValue* find(const UniformMap& m, std::string_view name) {
  auto it = m.find(name);
  return it == m.end() ? nullptr : &it->second;
}

EffectError effect_error(EffectError::Kind kind, const EffectPass& pass, std::string_view name, std::size_t n = 0) {
  return EffectError{kind, pass.shader, std::string(name), n};
}

// The classic rows: the scalar uniforms read in order, and whether direction comes from a
// `u_direction` list (gaussian-blur) or from the first two numbers (core-matte).
struct ClassicRow {
  std::string_view shader;
  std::vector<std::string_view> scalars;
};

const std::vector<ClassicRow>& classic_rows() {
  static const std::vector<ClassicRow> rows = {
      {"glow", {"u_intensity"}},
      {"sepia", {"u_intensity"}},
      {"invert", {"u_intensity"}},
      {"emboss", {"u_intensity"}},
      {"mirror", {"u_intensity"}},
      {"grayscale", {"u_intensity"}},
      {"duotone", {"u_intensity"}},
      {"chromatic-aberration", {"u_intensity"}},
      {"noise", {"u_intensity", "u_seed"}},
      {"glitch", {"u_intensity", "u_amount"}},
      {"vignette", {"u_intensity", "u_spread"}},
      {"scanlines", {"u_intensity", "u_line_width"}},
      {"kaleidoscope", {"u_intensity", "u_segments"}},
      {"color-temperature", {"u_temperature", "u_tint"}},
      {"highlights-shadows", {"u_highlights", "u_shadows"}},
      {"levels", {"u_shadows", "u_midtones", "u_highlights"}},
      {"dehaze", {"u_dehaze"}},
      {"sharpen", {"u_strength"}},
      {"edge-detect", {"u_strength"}},
      {"clarity", {"u_clarity"}},
      {"contrast", {"u_contrast"}},
      {"pixelate", {"u_pixel_size"}},
      {"exposure", {"u_exposure"}},
      {"vibrance", {"u_vibrance"}},
      {"posterize", {"u_levels"}},
      {"brightness", {"u_brightness"}},
      {"saturation", {"u_saturation"}},
      {"hue-rotate", {"u_angle"}},
      {"gaussian-blur", {"u_sigma", "u_step"}},
      {"core-matte", {"u_width", "u_height", "u_feather"}},
  };
  return rows;
}

// Reads `names` in order into consecutive floats; the first failure is the error.
std::optional<EffectError> read_numbers(const EffectPass& pass, std::initializer_list<std::string_view> names,
                                        float* out) {
  for (auto name : names) {
    auto v = uniform_number(pass, name);
    if (!v) return v.error();
    *out++ = *v;
  }
  return std::nullopt;
}

std::optional<EffectError> read_vector3(const EffectPass& pass, std::string_view name, float* out) {
  auto v = uniform_vector(pass, name, 3);
  if (!v) return v.error();
  std::copy(v->begin(), v->end(), out);
  return std::nullopt;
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
  if (!list || list->size() != length) return Err{effect_error(EffectError::Kind::WrongLength, pass, name, length)};
  return *list;
}

Expected<std::vector<float>, EffectError> pack_effect_uniforms(const EffectPass& pass, std::uint32_t width,
                                                               std::uint32_t height) {
  EffectLayout layout = effect_layout(pass.shader);
  std::vector<float> out(effect_layout_bytes(layout) / 4, 0.0f);
  out[0] = static_cast<float>(width);
  out[1] = static_cast<float>(height);
  // Lanes: 2-3 direction, 4-7 scalars, then the layout's own fields.
  std::optional<EffectError> err;
  switch (layout) {
    case EffectLayout::LiftGammaGain:
      if ((err = read_numbers(pass, {"u_intensity"}, &out[4]))) return Err{*err};
      if ((err = read_vector3(pass, "u_lift", &out[8]))) return Err{*err};
      if ((err = read_vector3(pass, "u_gamma", &out[12]))) return Err{*err};
      if ((err = read_vector3(pass, "u_gain", &out[16]))) return Err{*err};
      out[15] = 1.0f;
      out[19] = 1.0f;
      return out;
    case EffectLayout::Secondary:
      if ((err = read_numbers(pass, {"u_intensity", "u_hue_shift", "u_sat_scale", "u_lum_scale"}, &out[4])))
        return Err{*err};
      if ((err = read_numbers(pass, {"u_hue_center", "u_hue_width", "u_hue_softness", "u_range_softness"}, &out[8])))
        return Err{*err};
      if ((err = read_numbers(pass, {"u_sat_min", "u_sat_max", "u_lum_min", "u_lum_max"}, &out[12])))
        return Err{*err};
      return out;
    case EffectLayout::Curve: {
      if ((err = read_numbers(pass, {"u_intensity"}, &out[4]))) return Err{*err};
      auto lut = uniform_vector(pass, "u_lut", 132);
      if (!lut) return Err{lut.error()};
      std::copy(lut->begin(), lut->end(), out.begin() + 8);
      return out;
    }
    case EffectLayout::Classic: {
      const auto& rows = classic_rows();
      auto row = std::find_if(rows.begin(), rows.end(), [&](const ClassicRow& r) { return r.shader == pass.shader; });
      if (row->shader == "core-matte") {
        if ((err = read_numbers(pass, {"u_center_x", "u_center_y"}, &out[2]))) return Err{*err};
      }
      for (std::size_t i = 0; i < row->scalars.size(); ++i) {
        auto v = uniform_number(pass, row->scalars[i]);
        if (!v) return Err{v.error()};
        out[4 + i] = *v;
      }
      if (row->shader == "gaussian-blur") {
        auto dir = uniform_vector(pass, "u_direction", 2);
        if (!dir) return Err{dir.error()};
        out[2] = (*dir)[0];
        out[3] = (*dir)[1];
      }
      return out;
    }
    case EffectLayout::Generic: {
      auto number_or = [&](std::string_view name) -> std::optional<float> {
        const UniformValue* v = find(pass.uniforms, name);
        if (v)
          if (auto* f = std::get_if<float>(v)) return *f;
        return std::nullopt;
      };
      out[2] = number_or("u_progress").value_or(number_or("u_time").value_or(0.5f));
      out[4] = number_or("u_intensity").value_or(1.0f);
      out[5] = number_or("u_amount").value_or(0.0f);
      out[8] = number_or("u_color_r").value_or(1.0f);
      out[9] = number_or("u_color_g").value_or(1.0f);
      out[10] = number_or("u_color_b").value_or(1.0f);
      out[11] = 1.0f;
      return out;
    }
  }
  return out;
}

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

struct TransitionRow {
  std::vector<std::string_view> shaders;
  Lane s0, s1;
  std::array<Lane, 3> color;  // r, g, b; alpha is 1 when colour lanes are used
  bool has_color;
};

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
  std::vector<float> out(12, 0.0f);
  out[0] = static_cast<float>(width);
  out[1] = static_cast<float>(height);
  out[2] = transition_number(pass, "u_progress").value_or(0.5f);
  for (const auto& row : transition_rows()) {
    if (std::find(row.shaders.begin(), row.shaders.end(), pass.shader) == row.shaders.end()) continue;
    auto lane = [&](const Lane& l) {
      return l.name.empty() ? l.fallback : transition_number(pass, l.name).value_or(l.fallback);
    };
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
