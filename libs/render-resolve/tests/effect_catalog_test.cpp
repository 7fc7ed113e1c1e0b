#include "render-resolve/effect_catalog.h"

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "compositor-records/shader_names.h"
#include "render-resolve/effects.h"
#include "support.h"

namespace render_resolve {
namespace {

using rr_test::params;

// A generic row's source as the catalogue sees it: one that reads both the first scalar and the
// colour lanes, so every generic parameter is listed.
constexpr std::string_view kReadsAll = "x = uniforms.scalars.x; c = uniforms.color.rgb;";

std::string uniforms_text(const compositor::EffectGroup& g) {
  std::string out;
  for (const auto& p : g) {
    out += p.shader + ":";
    for (const auto& [k, v] : p.uniforms) {
      out += k + "=";
      if (auto* f = std::get_if<float>(&v)) out += std::to_string(*f);
      else for (float x : std::get<std::vector<float>>(v)) out += std::to_string(x) + ",";
      out += ";";
    }
  }
  return out;
}

std::string value_text(const EffectControl& s, double v) {
  return "{\"" + s.name + "\":" + std::to_string(v) + "}";
}

// Every control the interface shows for an effect changes what the renderer draws, and the
// control's starting value is the renderer's own default.
TEST(EffectCatalog, EveryListedParameterIsOneTheRendererReads) {
  for (std::string_view row : compositor::kEffectShaderNames) {
    if (!effect_row_drawn(row)) {
      EXPECT_TRUE(effect_uniforms(row, params("{}"), 1920, 1080).empty()) << row;
      EXPECT_TRUE(effect_controls(row, kReadsAll).empty()) << row;
      continue;
    }
    const auto controls = effect_controls(row, kReadsAll);
    const std::string plain = uniforms_text(effect_uniforms(row, params("{}"), 1920, 1080));
    for (const auto& s : controls) {
      SCOPED_TRACE(std::string(row) + "." + s.name);
      if (s.kind == EffectControl::Kind::Color) {
        const auto red = uniforms_text(effect_uniforms(row, params(R"({"color":"#ff0000"})"), 1920, 1080));
        const auto green = uniforms_text(effect_uniforms(row, params(R"({"color":"#00ff00"})"), 1920, 1080));
        EXPECT_NE(red, green);
        EXPECT_EQ(uniforms_text(effect_uniforms(row, params("{\"color\":\"" + s.def_color + "\"}"), 1920, 1080)),
                  uniforms_text(effect_uniforms(row, params(R"({"color":"#ffffff"})"), 1920, 1080)));
        continue;
      }
      ASSERT_LT(s.min, s.max);
      ASSERT_GE(s.def, s.min);
      ASSERT_LE(s.def, s.max);
      ASSERT_GT(s.step, 0);
      EXPECT_NE(uniforms_text(effect_uniforms(row, params(value_text(s, s.min)), 1920, 1080)),
                uniforms_text(effect_uniforms(row, params(value_text(s, s.max)), 1920, 1080)));
      EXPECT_EQ(uniforms_text(effect_uniforms(row, params(value_text(s, s.def)), 1920, 1080)), plain);
    }
  }
}

TEST(EffectCatalog, GenericRowsListWhatTheirShaderReads) {
  auto names = [](const std::vector<EffectControl>& v) {
    std::string out;
    for (const auto& s : v) out += s.name + " ";
    return out;
  };
  EXPECT_EQ(names(effect_controls("fog", "frag_color = src(uv);")), "");
  EXPECT_EQ(names(effect_controls("fog", "mix(a, b, uniforms.scalars.x)")), "intensity ");
  EXPECT_EQ(names(effect_controls("fog", kReadsAll)), "intensity color ");
  // The matte row is no effect of its own: nothing to offer.
  EXPECT_FALSE(effect_row_drawn("core-matte"));
  EXPECT_TRUE(effect_row_drawn("fog"));
  // A row with its own set ignores the source.
  EXPECT_EQ(names(effect_controls("vignette", "")), "intensity spread ");
  EXPECT_EQ(names(effect_controls("pixelate", kReadsAll)), "pixelSize ");
}

TEST(EffectCatalog, LabelsAndGroups) {
  EXPECT_EQ(effect_label("gaussian-blur"), "Gaussian blur");
  EXPECT_EQ(effect_label("3d-zoom"), "3d zoom");
  const std::pair<std::string_view, std::string_view> effects[] = {
      {"gaussian-blur", "Blur"},         {"brightness", "Colour"},   {"lift-gamma-gain", "Colour"},
      {"rain-heavy", "Weather and particles"}, {"lens-flare", "Light"}, {"kaleidoscope", "Distort"},
      {"oil-paint", "Stylise"},         {"fade-in-text", "Text"},   {"face-slim", "Face and body"},
      {"opening-glow", "Openings and closings"}, {"closing-blur", "Openings and closings"},
  };
  for (auto [row, group] : effects) EXPECT_EQ(effect_group(row), group) << row;
  const std::pair<std::string_view, std::string_view> transitions[] = {
      {"cross-dissolve", "Dissolves and fades"}, {"fade-to-black", "Dissolves and fades"},
      {"slide-left", "Slides and pushes"},       {"wipe-up", "Wipes"},
      {"zoom-in", "Zooms and spins"},            {"iris-circle", "Shapes"},
      {"glitch-transition", "Glitches and light"},
  };
  for (auto [row, group] : transitions) EXPECT_EQ(transition_group(row), group) << row;
  // Every row lands in a group; "Other" stays a small remainder, not the browser's bulk.
  std::size_t other = 0;
  for (std::string_view row : compositor::kEffectShaderNames) other += effect_group(row) == "Other";
  EXPECT_LT(other, compositor::kEffectShaderNames.size() / 5);
}

}  // namespace
}  // namespace render_resolve
