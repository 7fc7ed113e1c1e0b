// The effect descriptors: every uniform lies in its block and has one reader, every parameter
// that fills a uniform names one its effect lists, and the block layouts read as GLSL.
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

#include "compositor-records/effect_descriptors.h"
#include "compositor-records/shader_names.h"

namespace compositor {
namespace {

// The generic descriptor is not part of the table, so it is added by hand to go through the same
// checks.
std::vector<const EffectDescriptor*> every_descriptor() {
  std::vector<const EffectDescriptor*> out;
  for (const auto& d : effect_descriptors()) out.push_back(&d);
  out.push_back(&generic_effect_descriptor());
  return out;
}

// Guards the hand-written lane numbers and names of the descriptors. A slip there would not fail
// to compile; it would feed a shader the wrong number.
TEST(EffectDescriptors, UniformsFitTheirBlockAndParametersNameThem) {
  std::set<std::string_view> rows(kEffectShaderNames.begin(), kEffectShaderNames.end());
  std::set<std::string_view> seen;
  for (const EffectDescriptor* d : every_descriptor()) {
    SCOPED_TRACE(std::string(d->shader));
    // The generic descriptor has an empty shader name and no row of its own, so these three checks
    // skip it.
    if (!d->shader.empty()) {
      EXPECT_TRUE(rows.count(d->shader)) << "not a row of the shader table";
      EXPECT_TRUE(seen.insert(d->shader).second) << "described twice";
      // Compares addresses, so the lookup must return the very entry of the table and not an equal
      // copy.
      EXPECT_EQ(&effect_descriptor(d->shader), d);
    }
    const std::size_t lanes = effect_layout_bytes(d->layout) / 4;
    std::set<unsigned> taken;
    std::set<std::string_view> names;
    for (const auto& u : d->uniforms) {
      EXPECT_TRUE(names.insert(u.name).second) << u.name;
      // A length of 0 means a single number, which still takes up one lane.
      const unsigned n = u.length ? u.length : 1;
      EXPECT_GE(u.lane, 2u) << u.name << " over the resolution";
      // The end may equal the lane count: u_lut starts at 8 and takes 132 lanes, exactly the 140
      // of the curve block.
      EXPECT_LE(u.lane + n, lanes) << u.name << " past the block";
      // The generic block's time and progress share a lane on purpose (progress wins).
      if (d->layout == EffectLayout::Generic) continue;
      for (unsigned i = 0; i < n; ++i) EXPECT_TRUE(taken.insert(u.lane + i).second) << u.name << " overlaps";
    }
    for (const auto& s : d->starts) EXPECT_LT(s.lane, lanes);
    std::set<std::string_view> keys;
    for (const auto& p : d->params) {
      EXPECT_TRUE(keys.insert(p.key).second) << p.key;
      // Alternate keys share one set with the main keys, so neither kind may repeat the other
      // within an effect.
      if (!p.alt_key.empty()) EXPECT_TRUE(keys.insert(p.alt_key).second) << p.alt_key;
      if (p.type == EffectParamType::Number) {
        EXPECT_LT(p.min, p.max) << p.key;
        EXPECT_GE(p.def, p.min) << p.key;
        EXPECT_LE(p.def, p.max) << p.key;
        EXPECT_GT(p.step, 0) << p.key;
      }
      // Seven characters are a '#' and six hex digits.
      if (p.type == EffectParamType::Color) EXPECT_EQ(p.def_color.size(), 7u) << p.key;
      EXPECT_EQ(p.animates, p.type == EffectParamType::Number) << p.key;
      // Some parameters feed no lane directly, such as the strength of gaussian-blur or the
      // curves.
      if (p.uniform.empty()) continue;
      if (p.type == EffectParamType::Color) {
        // A colour parameter names a prefix, so "u_color" needs u_color_r, u_color_g and u_color_b
        // among the uniforms.
        for (std::string_view c : {"_r", "_g", "_b"})
          EXPECT_TRUE(names.count(std::string(p.uniform) + std::string(c))) << p.key;
      } else {
        EXPECT_TRUE(names.count(p.uniform)) << p.key << " fills " << p.uniform << ", which the block lacks";
      }
    }
  }
  // The matte is drawn by the system only; every other described row is an effect of its own.
  for (const auto& d : effect_descriptors()) EXPECT_EQ(d.by_instance, d.shader != "core-matte") << d.shader;
  // "fog" has no entry, so the generic descriptor with its empty name must come back.
  EXPECT_EQ(effect_descriptor("fog").shader, "");
  // The misspelt key is deliberate: it must throw and not fall back to some other parameter.
  EXPECT_THROW(effect_param(effect_descriptor("vignette"), "spred"), std::logic_error);
  EXPECT_EQ(effect_param(effect_descriptor("vignette"), "spread").uniform, "u_spread");
}

// Fixes the block sizes and lane names as literal values, so a changed member list shows up here.
// Adding or moving a member means updating these numbers together with the shaders that declare
// the block.
TEST(EffectDescriptors, BlockLayoutsAndTheirFields) {
  const std::pair<EffectLayout, std::size_t> bytes[] = {{EffectLayout::Classic, 32},
                                                        {EffectLayout::Curve, 560},
                                                        {EffectLayout::LiftGammaGain, 80},
                                                        {EffectLayout::Secondary, 64},
                                                        {EffectLayout::Generic, 48}};
  for (auto [layout, n] : bytes) EXPECT_EQ(effect_layout_bytes(layout), n);
  EXPECT_EQ(lane_field(EffectLayout::Classic, 5), "uniforms.scalars.y");
  EXPECT_EQ(lane_field(EffectLayout::Classic, 3), "uniforms.direction.y");
  // Lane 100 lies inside the table, and an array is named without index or component.
  EXPECT_EQ(lane_field(EffectLayout::Curve, 100), "uniforms.lut");
  EXPECT_EQ(lane_field(EffectLayout::Secondary, 13), "uniforms.qualifier1.y");
  EXPECT_EQ(lane_field(EffectLayout::Generic, 2), "uniforms.progress");
  EXPECT_EQ(lane_field(EffectLayout::Generic, 10), "uniforms.color.z");
  // The classic block ends at lane 7, so lane 8 is the first one without a field.
  EXPECT_EQ(lane_field(EffectLayout::Classic, 8), "");

  // One piece of shader text, the lane asked about and whether the text counts as reading it.
  struct Case {
    std::string_view source;
    EffectLayout layout;
    std::uint8_t lane;
    bool reads;
  };
  // The pairs matter: ".xy" reads lane 5 but not 6, and ".y" does not read lane 4. The rest cover
  // colour letters, a vector used whole, a longer name that merely starts like a member, an array,
  // a single float and empty text.
  const Case cases[] = {
      {"a = uniforms.scalars.x;", EffectLayout::Generic, 4, true},
      {"a = uniforms.scalars.xy;", EffectLayout::Generic, 5, true},
      {"a = uniforms.scalars.xy;", EffectLayout::Generic, 6, false},
      {"a = uniforms.scalars.y;", EffectLayout::Generic, 4, false},
      {"c = uniforms.color.rgb;", EffectLayout::Generic, 8, true},
      {"c = uniforms.color.r;", EffectLayout::Generic, 9, false},
      {"v = uniforms.scalars;", EffectLayout::Generic, 7, true},
      {"v = uniforms.scalars2.x;", EffectLayout::Generic, 4, false},
      {"t = uniforms.lut[i];", EffectLayout::Curve, 20, true},
      {"p = uniforms.progress;", EffectLayout::Generic, 2, true},
      {"", EffectLayout::Classic, 4, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(source_reads_lane(c.source, c.layout, c.lane), c.reads) << c.source << " lane " << int(c.lane);
}

}  // namespace
}  // namespace compositor
