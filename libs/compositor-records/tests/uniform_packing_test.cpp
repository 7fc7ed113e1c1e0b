// Packing named uniform values into the effect and transition blocks: reading order, first
// failure, defaults.
#include <gtest/gtest.h>

#include "compositor-records/uniform_packing.h"

namespace compositor {
namespace {

// The map defaults to empty, so a bare name tests what packing does when no uniforms are supplied.
EffectPass pass(std::string shader, UniformMap u = {}) { return EffectPass{std::move(shader), std::move(u)}; }

// A pass that must be rejected, with the complete message expected, so a change of wording or of
// the uniform named fails the test.
struct PackFailure {
  const char* what;
  EffectPass pass;
  std::string text;
};

TEST(EffectPacking, FirstFailingUniformInReadingOrderIsTheError) {
  // One value short of the 132 that the lut needs, to catch an off-by-one in the length check.
  std::vector<float> lut131(131, 0.0f);
  // Where several uniforms are wrong, the message names the one read first. Levels without shadows
  // and midtones reports u_shadows; blur with only a malformed direction reports u_sigma, because
  // the scalars are read before the direction. Reordering the reads in the packer therefore
  // changes visible errors.
  const std::vector<PackFailure> cases = {
      {"levels without midtones", pass("levels", {{"u_shadows", 0.f}, {"u_highlights", 0.f}}),
       "Missing uniform 'u_midtones' for shader 'levels'"},
      {"levels without shadows and midtones", pass("levels", {{"u_highlights", 0.f}}),
       "Missing uniform 'u_shadows' for shader 'levels'"},
      {"blur direction as a number",
       pass("gaussian-blur", {{"u_sigma", 3.f}, {"u_step", 1.f}, {"u_direction", 1.f}}),
       "Uniform 'u_direction' for shader 'gaussian-blur' must be a vector of length 2"},
      {"blur direction of length 3",
       pass("gaussian-blur", {{"u_sigma", 3.f}, {"u_step", 1.f}, {"u_direction", std::vector<float>{1, 0, 0}}}),
       "Uniform 'u_direction' for shader 'gaussian-blur' must be a vector of length 2"},
      {"blur scalars read before direction", pass("gaussian-blur", {{"u_direction", 1.f}}),
       "Missing uniform 'u_sigma' for shader 'gaussian-blur'"},
      {"lut of 131", pass("curves-rgb", {{"u_intensity", 1.f}, {"u_lut", lut131}}),
       "Uniform 'u_lut' for shader 'curves-rgb' must be a vector of length 132"},
      {"a list where a number is needed", pass("brightness", {{"u_brightness", std::vector<float>{1}}}),
       "Uniform 'u_brightness' for shader 'brightness' must be a number"},
      {"core-matte reads the centre first", pass("core-matte", {{"u_width", 1.f}}),
       "Missing uniform 'u_center_x' for shader 'core-matte'"},
      {"lift-gamma-gain reads intensity first", pass("lift-gamma-gain", {{"u_lift", 1.f}}),
       "Missing uniform 'u_intensity' for shader 'lift-gamma-gain'"},
      {"lift-gamma-gain lists have length 3",
       pass("lift-gamma-gain", {{"u_intensity", 1.f}, {"u_lift", std::vector<float>{0, 0}}}),
       "Uniform 'u_lift' for shader 'lift-gamma-gain' must be a vector of length 3"},
      {"hsl-secondary reads its twelve numbers in order",
       pass("hsl-secondary", {{"u_intensity", 1.f}, {"u_hue_shift", 0.f}, {"u_sat_scale", 1.f}, {"u_lum_scale", 1.f},
                              {"u_hue_center", 0.f}, {"u_hue_width", 0.f}, {"u_range_softness", 0.f}}),
       "Missing uniform 'u_hue_softness' for shader 'hsl-secondary'"},
  };
  for (const auto& c : cases) {
    auto r = pack_effect_uniforms(c.pass, 16, 16);
    // Stops the test here, since error() is only meaningful on a failed result.
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.error().text(), c.text) << c.what;
  }
}

TEST(EffectPacking, LayoutsAndLanes) {
  auto blur = pack_effect_uniforms(
      pass("gaussian-blur", {{"u_sigma", 3.f}, {"u_step", 1.f}, {"u_direction", std::vector<float>{0, 1}}}), 64, 36);
  ASSERT_TRUE(blur.ok());
  // Lane order is not reading order: width and height come first, then the direction in lanes 2
  // and 3, then sigma and step, and two zeros fill the last group of four.
  EXPECT_EQ(*blur, (std::vector<float>{64, 36, 0, 1, 3, 1, 0, 0}));

  auto levels = pack_effect_uniforms(pass("levels", {{"u_shadows", .1f}, {"u_midtones", .2f}, {"u_highlights", .3f}}), 2, 2);
  ASSERT_TRUE(levels.ok());
  // Levels leaves lanes 2 and 3 at zero, so its three numbers start on a group of four at index 4.
  EXPECT_EQ(*levels, (std::vector<float>{2, 2, 0, 0, .1f, .2f, .3f, 0}));

  auto matte = pack_effect_uniforms(pass("core-matte", {{"u_center_x", .5f}, {"u_center_y", .25f}, {"u_width", .2f},
                                                        {"u_height", .3f}, {"u_feather", .01f}}),
                                    2, 2);
  ASSERT_TRUE(matte.ok());
  // The matte's centre uses the two lanes that levels leaves empty, and the remaining three
  // numbers follow, with one zero at the end.
  EXPECT_EQ(*matte, (std::vector<float>{2, 2, .5f, .25f, .2f, .3f, .01f, 0}));

  auto lgg = pack_effect_uniforms(pass("lift-gamma-gain", {{"u_intensity", 1.f},
                                                           {"u_lift", std::vector<float>{.1f, .2f, .3f}},
                                                           {"u_gamma", std::vector<float>{1, 1, 1}},
                                                           {"u_gain", std::vector<float>{2, 2, 2}}}),
                                  2, 2);
  ASSERT_TRUE(lgg.ok());
  // Twenty floats of four bytes each: five groups of four.
  EXPECT_EQ(lgg->size() * 4, 80u);
  // Each list of three is widened to four lanes. The extra lane is 0 for lift but 1 for gamma and
  // gain, while the three lanes after the intensity are zero.
  EXPECT_EQ(*lgg, (std::vector<float>{2, 2, 0, 0, 1, 0, 0, 0, .1f, .2f, .3f, 0, 1, 1, 1, 1, 2, 2, 2, 1}));

  std::vector<float> lut(132);
  // Each value equals its index, so one misplaced lane shows up in the checks below.
  for (int i = 0; i < 132; ++i) lut[i] = static_cast<float>(i);
  auto curve = pack_effect_uniforms(pass("hue-curves", {{"u_intensity", .5f}, {"u_lut", lut}}), 2, 2);
  ASSERT_TRUE(curve.ok());
  // Eight floats come before the table, so the block has 8 + 132 = 140 floats, or 560 bytes. This
  // has to stop the test on failure, because the lines below index up to 139.
  ASSERT_EQ(curve->size() * 4, 560u);
  EXPECT_EQ((*curve)[4], .5f);
  EXPECT_EQ((*curve)[8], 0.f);
  // The last table entry, 131, sits at 8 + 131 = 139, which proves that the table is packed
  // without gaps.
  EXPECT_EQ((*curve)[139], 131.f);

  // Sixteen floats: room for the width and height and the twelve numbers this shader reads.
  EXPECT_EQ(effect_layout_bytes(effect_layout("hsl-secondary")), 64u);
  // Pins the size of the table, so adding or removing a name there has to be matched here.
  EXPECT_EQ(kClassicEffectShaders.size(), 30u);
}

// The shared block holds the size, progress, a zero, intensity, amount, two zeros and a colour.
// Anything absent takes a default, so there is no missing-uniform error on this route.
TEST(EffectPacking, GenericNamesNeverFail) {
  struct Case {
    UniformMap u;
    std::vector<float> expected;
  };
  // Progress is looked up as u_progress, then u_time, then 0.5. A list does not count as a number,
  // even with one element: {.9} is passed over and u_time's 0.2 is used, or 0.5 if that is absent
  // too. When both are numbers, u_progress wins. Colour lanes default to 1 one by one, so setting
  // green alone gives 1, 0.5, 1, 1.
  const std::vector<Case> cases = {
      {{}, {8, 4, .5f, 0, 1, 0, 0, 0, 1, 1, 1, 1}},
      {{{"u_time", .2f}}, {8, 4, .2f, 0, 1, 0, 0, 0, 1, 1, 1, 1}},
      {{{"u_progress", std::vector<float>{.9f}}, {"u_time", .2f}}, {8, 4, .2f, 0, 1, 0, 0, 0, 1, 1, 1, 1}},
      {{{"u_progress", std::vector<float>{.9f}}}, {8, 4, .5f, 0, 1, 0, 0, 0, 1, 1, 1, 1}},
      {{{"u_progress", .7f}, {"u_time", .2f}, {"u_intensity", 2.f}, {"u_amount", .3f}, {"u_color_g", .5f}},
       {8, 4, .7f, 0, 2, .3f, 0, 0, 1, .5f, 1, 1}},
  };
  for (const auto& c : cases) {
    auto r = pack_effect_uniforms(pass("3d-zoom", c.u), 8, 4);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, c.expected);
  }
  // A name outside every table packs generically too (it fails later, at the pipeline lookup).
  EXPECT_TRUE(pack_effect_uniforms(pass("no-such-effect"), 8, 4).ok());
}

// Packing a transition returns the block itself, not a result that may fail: a missing or wrongly
// typed value becomes the default for that shader's name.
TEST(TransitionPacking, DefaultsByName) {
  struct Case {
    const char* shader;
    UniformMap u;
    std::vector<float> expected;
  };
  // The twelve floats are the size, progress, a zero, four parameter lanes and four colour lanes.
  // What fills the parameter lanes depends on the name: lane 4 defaults to 4 for checker, 8 for
  // stripes and 0 for wipe-left. Values a shader does not take are dropped, as with the intensity
  // and colour given to camera-shake. Flash overrides green alone and keeps its other colour
  // defaults.
  const std::vector<Case> cases = {
      {"cross-dissolve", {}, {4, 2, .5f, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"cross-dissolve", {{"u_progress", std::vector<float>{1}}}, {4, 2, .5f, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"cross-dissolve", {{"u_progress", .25f}}, {4, 2, .25f, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"wipe-left", {{"u_softness", std::vector<float>{.2f}}}, {4, 2, .5f, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"wipe-left", {{"u_softness", .2f}}, {4, 2, .5f, 0, .2f, 0, 0, 0, 0, 0, 0, 0}},
      {"checker", {}, {4, 2, .5f, 0, 4, 0, 0, 0, 0, 0, 0, 0}},
      {"camera-shake", {{"u_intensity", 3.f}, {"u_color_r", 1.f}}, {4, 2, .5f, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"slow-zoom-in", {}, {4, 2, .5f, 0, .12f, .05f, 0, 0, 0, 0, 0, 0}},
      {"flash", {{"u_color_g", .5f}}, {4, 2, .5f, 0, 1, 0, 0, 0, 1, .5f, 1, 1}},
      {"dip-to-color", {}, {4, 2, .5f, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
      {"film-burn", {}, {4, 2, .5f, 0, 1, 0, 0, 0, 1, .7f, .3f, 1}},
      {"stripes", {{"u_direction", 1.f}}, {4, 2, .5f, 0, 8, 1, 0, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(pack_transition_uniforms(TransitionPass{c.shader, c.u}, 4, 2), c.expected) << c.shader;
}

TEST(RendererErrors, Texts) {
  // A default-constructed error already means that the list of passes was empty.
  EXPECT_EQ(EffectError{}.text(), "At least one effect pass is required");
  // The last two fields play no part in this kind's message, so they are left blank.
  EXPECT_EQ((EffectError{EffectError::Kind::ShaderNotFound, "x", "", 0}.text()), "Unknown effect shader 'x'");
  EXPECT_EQ(TransitionError{}.text(), "At least one transition pass is required");
  EXPECT_EQ((TransitionError{TransitionError::Kind::ShaderNotFound, "y"}.text()), "Unknown transition shader 'y'");
  // A missing texture is reported as it stands, whereas effect and transition errors gain a prefix
  // naming the stage and keep their own text after it.
  EXPECT_EQ((CompositorError{TextureMissing{"image:1"}}.text()), "Texture 'image:1' is not available");
  EXPECT_EQ((CompositorError{EffectError{}}.text()), "Failed to apply effects: At least one effect pass is required");
  EXPECT_EQ((CompositorError{TransitionError{TransitionError::Kind::ShaderNotFound, "y"}}.text()),
            "Failed to apply transitions: Unknown transition shader 'y'");
}

}  // namespace
}  // namespace compositor
