/*
 * Checks how an effect's type and parameters turn into compositor passes with named uniforms.
 * Identifiers are matched against two lists of kinds, then uniform sets and blur passes are
 * checked for single effects. The effect_list tests join these steps: disabled, unknown and
 * out-of-window effects drop out, animated parameters are resolved at the element's time, and what
 * is left gives one group of passes per effect in chain order. The last tests cover the grading
 * passes, whose curve tables travel as flat lists of floats.
 */
#include "render-resolve/effects.h"

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "compositor-records/shader_names.h"
#include "compositor-records/records.h"
#include "render-resolve/grade_passes.h"
#include "support.h"

namespace render_resolve {
namespace {

using compositor::EffectPass;
using rr_test::anims;
using rr_test::params;

// The kinds that take the generic uniform set.
constexpr std::string_view kGenericKinds[] = {
    "3d-zoom", "anime-style", "astral-ii", "auto-fill", "auto-velocity", "background-blur",
    "bad-tv", "beauty-glow", "blue-particles", "blur-2", "blur-text", "body-blur", "body-mask",
    "body-outline", "body-soft-glow", "body-stroke", "bokeh", "boom", "bounce-glyphs", "butterfly",
    "camera-flash", "camera-shake", "camera-shake-fx", "trend-blur-soft", "trend-camera-shake",
    "trend-dark", "trend-dreamy-glow", "trend-flash", "trend-strobe", "cat-filter", "cheek-blush",
    "chrome-blur-2", "cinematic-grade", "clone", "closing-blur", "closing-dark",
    "closing-fade-dark", "closing-vignette", "clouds", "club-disco-laser", "club-lights",
    "color-correction", "color-flicker", "color-match", "color-split", "color-wheel", "colorless",
    "comic-style", "confetti", "cool-filter", "crt", "cyberpunk", "dark-bw", "disco",
    "double-exposure", "dream-blur", "dust", "dynamic-shadows", "dynamic-zoom", "edge-blur",
    "elastic-bounce", "electric-ripple", "energy", "energy-burst", "explosion", "expression",
    "eye-enlarge", "face-slim", "face-swap", "fade-in-text", "fade-out-text", "film-grain",
    "film-look", "film-noise", "filter-hits", "filter-life", "fire", "fire-particles", "flashback",
    "flicker", "flip-text", "fluid-shock", "fog", "fog-particles", "food-filter", "food-warm",
    "funny-face", "galaxy-blur", "gesture-particles", "glitch-text", "glitter", "glitter-rain",
    "glow-2", "glow-filters", "glow-pulse", "glowing-lines", "glowing-particles", "god-rays",
    "hallucination", "hazy", "heatwave", "highlight-sweep", "hologram", "jawline", "jitter",
    "karaoke-fill", "landscape-filter", "landscape-vivid", "laser", "leakage", "leakage-fog", "led",
    "lens-flare", "light-leak", "lightning", "lip-color", "liquid-flip", "luminance", "lut-3d",
    "mask-reveal-text", "matrix-rain", "mirror-glitch", "mist", "mood", "mosaic", "motion-blur",
    "motion-trails", "muscle", "muscle-enhancement", "negative", "negative-graffiti-iii", "neon",
    "neon-flash", "neon-glow", "neon-text", "night-filters", "night-scene", "nightclub",
    "nose-slim", "oil-paint", "old-footage", "opening-boom", "opening-flash", "opening-glitch",
    "opening-glow", "opening-shake", "opening-strobe", "opening-zoom", "outline-glow",
    "outline-reveal", "overlay-bokeh-soft", "overlay-dust-heavy", "overlay-film-dust",
    "overlay-fire-embers", "overlay-light-rays", "overlay-line-grain", "overlay-neon-glow",
    "overlay-paper-texture", "overlay-smoke-wisp", "overlay-spark-burst", "particle-blur",
    "particle-blur-2", "particle-effects", "party", "photo-glow", "photo-vignette", "pixel-scan",
    "pop-in", "portrait-filter", "portrait-glow", "portrait-soft", "psychedelic", "pulse-line",
    "quality-filters", "radial-blur-2", "rain", "rain-heavy", "rainbow-text", "reindeer",
    "retro-film", "retro-filters", "retro-vhs-heavy", "rgb-split", "ripple", "role", "rotate-in",
    "scale-up", "scanlines-vhs", "sci-fi-scan", "selfie-effects", "shake-text", "sketch",
    "skin-smooth", "slide-down-text", "slide-up-text", "slit-lighting", "slit-lightning", "smoke",
    "smoke-particles", "smooth-slow-mo", "snow", "snow-blizzard", "snow-particles", "sparkle",
    "sparkle-burst", "split-chars", "split-clone-mirror", "split-screen", "spot-blur", "spotlight",
    "stagger-fade", "star", "superpowers", "teeth-whiten", "text-glow", "text-neon", "thunder",
    "thunderbolt", "thunderbolt-2", "thunderbolt-intense", "trippy", "tv-noise", "type-on-cursor",
    "typewriter", "vertical-blur", "vhs", "warm-filter", "warp", "water-ripple", "watercolor",
    "wave", "wave-text", "zoom-blur",
};
// Kinds that have uniforms of their own rather than the generic set. Together with the list above
// they form the expected set of kinds, so a new kind belongs in one of the two and changes the
// totals asserted below.
constexpr std::string_view kOwnUniformKinds[] = {
    "brightness", "contrast", "saturation", "exposure", "vibrance", "clarity", "dehaze",
    "hue-rotate", "grayscale", "sepia", "invert", "emboss", "mirror", "duotone", "glow",
    "chromatic-aberration", "sharpen", "edge-detect", "noise", "glitch", "vignette",
    "kaleidoscope", "pixelate", "posterize", "scanlines", "color-temperature",
    "highlights-shadows", "levels", "gaussian-blur", "curves-rgb", "lift-gamma-gain",
    "hsl-secondary", "hue-curves"};

// Builds the second accepted spelling by replacing every hyphen; a name without one comes back
// unchanged.
std::string underscored(std::string_view s) {
  std::string u(s);
  for (char& c : u)
    if (c == '-') c = '_';
  return u;
}

// A missing uniform, or one that holds a list, fails the test and returns -12345, a value no case
// expects. ADD_FAILURE doesn't leave the function, so a return value is still needed.
float scalar(const EffectPass& p, const std::string& name) {
  auto it = p.uniforms.find(name);
  if (it == p.uniforms.end() || !std::holds_alternative<float>(it->second)) {
    ADD_FAILURE() << p.shader << " has no single " << name;
    return -12345;
  }
  return std::get<float>(it->second);
}

// Counterpart of scalar for uniforms that hold several floats. On failure it returns an empty
// list, so callers that index into the result rely on the uniform being there.
std::vector<float> list(const EffectPass& p, const std::string& name) {
  auto it = p.uniforms.find(name);
  if (it == p.uniforms.end() || !std::holds_alternative<std::vector<float>>(it->second)) {
    ADD_FAILURE() << p.shader << " has no list " << name;
    return {};
  }
  return std::get<std::vector<float>>(it->second);
}

// Builds the full map of accepted identifiers and then compares the lookup with it in both
// directions: wanted names must give their kind, and other candidates must give nothing.
TEST(EffectKindFromId, AcceptsExactlyTheKindsTheirUnderscoreFormsAndFourAliases) {
  std::map<std::string, std::string> want;
  std::set<std::string> kinds;
  for (auto k : kGenericKinds) kinds.emplace(k);
  for (auto k : kOwnUniformKinds) kinds.emplace(k);
  // The set merges repeats, so this counts distinct kinds across both lists.
  ASSERT_EQ(kinds.size(), 266u);
  int underscore_forms = 0;
  for (const auto& k : kinds) {
    want[k] = k;
    // Only names with a hyphen have a second spelling; counting the others would inflate the
    // total, as both spellings are the same key.
    if (k.find('-') != std::string::npos) {
      want[underscored(k)] = k;
      ++underscore_forms;
    }
  }
  EXPECT_EQ(underscore_forms, 185);
  // The aliases follow no spelling rule: color-wheels is accepted with either separator, but
  // secondary_color only with the underscore. Note that color-wheel, without the s, is a generic
  // kind of its own. The map then holds 266 kinds + 185 underscore forms + 4 aliases = 455.
  want["blur"] = "gaussian-blur";
  want["color-wheels"] = "lift-gamma-gain";
  want["color_wheels"] = "lift-gamma-gain";
  want["secondary_color"] = "hsl-secondary";
  ASSERT_EQ(want.size(), 455u);

  // Candidates: every name either table knows, both spellings, and near misses.
  std::set<std::string> candidates;
  for (const auto& [id, kind] : want) candidates.insert(id);
  for (auto n : compositor::kEffectShaderNames) {
    candidates.emplace(n);
    candidates.insert(underscored(n));
  }
  // Transition names are tried too, so that one which isn't also an effect kind is shown to be
  // refused.
  for (auto n : compositor::kTransitionShaderNames) {
    candidates.emplace(n);
    candidates.insert(underscored(n));
  }
  for (std::string_view n : {"Gaussian-Blur", "lift_gamma-gain", "secondary-color", "core-matte",
                             "core_matte", "color_wheel", "", "blur ", "trend_flash"})
    candidates.emplace(n);
  std::size_t accepted = 0;
  for (const auto& id : candidates) {
    auto got = effect_kind_from_id(id);
    auto it = want.find(id);
    if (it == want.end()) {
      // The message dereferences got only when the expectation fails, and it fails only when got
      // holds a value.
      EXPECT_FALSE(got) << id << " gives " << *got;
    } else {
      // ASSERT stops the test here, since the next line dereferences the result.
      ASSERT_TRUE(got) << id;
      EXPECT_EQ(*got, it->second) << id;
      ++accepted;
    }
  }
  EXPECT_EQ(accepted, 455u);
}

// Each row checks one uniform, mostly its default. A value of the wrong type counts as absent: the
// strength "2" gives the default 1. For pixelate, pixelSize wins over pixel_size when it is a
// number; as the text "10" it is passed over and 20 is used.
TEST(EffectUniforms, OwnSetsAndTheGenericSet) {
  struct Case {
    std::string_view type, params, uniform;
    float want;
  } cases[] = {
      {"brightness", "{}", "u_brightness", 1.0f},
      {"hue_rotate", R"({"angle":30})", "u_angle", 30},
      {"glow", "{}", "u_intensity", 0.5f},
      {"chromatic-aberration", "{}", "u_intensity", 3.0f},
      {"edge-detect", R"({"strength":"2"})", "u_strength", 1.0f},
      {"noise", R"({"seed":7})", "u_seed", 7},
      {"noise", "{}", "u_intensity", 0.3f},
      {"glitch", "{}", "u_amount", 5},
      {"vignette", "{}", "u_spread", 0.5f},
      {"kaleidoscope", "{}", "u_segments", 6},
      {"pixelate", R"({"pixelSize":10,"pixel_size":20})", "u_pixel_size", 10},
      {"pixelate", R"({"pixelSize":"10","pixel_size":20})", "u_pixel_size", 20},
      {"pixelate", "{}", "u_pixel_size", 50},
      {"scanlines", R"({"line_width":3})", "u_line_width", 3},
      {"scanlines", "{}", "u_intensity", 0.3f},
      {"posterize", "{}", "u_levels", 6},
      {"color_temperature", R"({"tint":-0.5})", "u_tint", -0.5f},
      {"levels", R"({"midtones":0.25})", "u_midtones", 0.25f},
      {"highlights-shadows", R"({"highlights":9})", "u_highlights", 9},  // not clamped
      {"film-grain", "{}", "u_intensity", 1.0f},
      {"film_grain", R"({"amount":0.75})", "u_amount", 0.75f},
  };
  for (const auto& c : cases) {
    auto passes = effect_uniforms(c.type, params(c.params), 1920, 1080);
    ASSERT_EQ(passes.size(), 1u) << c.type;
    // The pass carries the resolved kind, not the given type, so hue_rotate must come out as
    // hue-rotate.
    EXPECT_EQ(passes[0].shader, *effect_kind_from_id(c.type));
    EXPECT_EQ(scalar(passes[0], std::string(c.uniform)), c.want) << c.type << " " << c.params;
  }
  // Uniforms are filled in even without parameters, so the shader gets its complete set: three for
  // levels, two for a generic kind.
  EXPECT_EQ(effect_uniforms("levels", {}, 1, 1)[0].uniforms.size(), 3u);
  EXPECT_EQ(effect_uniforms("film-grain", {}, 1, 1)[0].uniforms.size(), 2u);
  // A type that isn't recognised gives no passes rather than an error; here the capital letter is
  // enough.
  EXPECT_TRUE(effect_uniforms("Glow", {}, 1920, 1080).empty());
}

TEST(GaussianBlurPasses, IterationsScaleWithTheFrame) {
  // One blur iteration is a pair of passes, horizontal and then vertical. The default gives a
  // sigma of 3 at 1920 x 1080, and the step stays at 1 because a tenth of that sigma would be less
  // than one.
  auto two = effect_uniforms("blur", {}, 1920, 1080);
  ASSERT_EQ(two.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(two[i].shader, "gaussian-blur");
    EXPECT_EQ(scalar(two[i], "u_sigma"), 3.0f);
    EXPECT_EQ(scalar(two[i], "u_step"), 1.0f);
  }
  EXPECT_EQ(list(two[0], "u_direction"), (std::vector<float>{1, 0}));
  EXPECT_EQ(list(two[1], "u_direction"), (std::vector<float>{0, 1}));

  // Zero intensity produces no passes at all, so callers must not expect a first pass. At the
  // other end, 1e300 is beyond the range of float and still ends at the limit of 8 iterations, or
  // 16 passes.
  EXPECT_TRUE(effect_uniforms("gaussian_blur", params(R"({"intensity":0})"), 1920, 1080).empty());
  EXPECT_EQ(effect_uniforms("gaussian-blur", params(R"({"intensity":1e300})"), 1920, 1080).size(), 16u);

  // Intensity 1000 at 3840 x 1080: sx = 400, n = ceil(160000 / 1600) = 100 -> 8 iterations,
  // sigma 400 / sqrt(8) horizontally and 200 / sqrt(8) vertically.
  auto big = gaussian_blur_passes(3840, 1080, 1000);
  // Variances of successive Gaussian blurs add up, so 8 iterations of 400 / sqrt(8) together blur
  // as much as one of 400. Width and height scale separately: the frame is twice as wide as 1920
  // but has the usual 1080 lines, hence 400 against 200. The step is a tenth of the sigma, about
  // 14.1.
  ASSERT_EQ(big.size(), 16u);
  EXPECT_FLOAT_EQ(scalar(big[0], "u_sigma"), 400 / std::sqrt(8.0f));
  EXPECT_FLOAT_EQ(scalar(big[1], "u_sigma"), 200 / std::sqrt(8.0f));
  EXPECT_FLOAT_EQ(scalar(big[0], "u_step"), 400 / std::sqrt(8.0f) / 10);
  // m = 60: ceil(3600 / 1600) = 3 iterations.
  EXPECT_EQ(gaussian_blur_passes(1920, 1080, 300).size(), 6u);
  // A sigma this close to zero is dropped like an intensity of 0.
  EXPECT_TRUE(gaussian_blur_passes(1, 1, 0.001f).empty());
}

// Zero, negative, NaN and infinite amounts all fall back to 10. The result is a list of groups, so
// the first index picks the group and the second the pass.
TEST(BackgroundBlurPasses, AmountOrTen) {
  auto ten = gaussian_blur_passes(1920, 1080, 10);
  for (double bad : {0.0, -3.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
    auto got = background_blur_passes(1920, 1080, bad);
    ASSERT_EQ(got.size(), 1u) << bad;
    EXPECT_EQ(scalar(got[0][0], "u_sigma"), scalar(ten[0], "u_sigma")) << bad;
  }
  // At this frame size sigma is a fifth of the amount: 50 / 5 = 10.
  EXPECT_EQ(scalar(background_blur_passes(1920, 1080, 50)[0][0], "u_sigma"), 10.0f);
  // A tiny amount is still a valid one, so it doesn't fall back to 10. The outer list itself is
  // empty, not a list with one empty group.
  EXPECT_TRUE(background_blur_passes(1, 1, 0.001).empty());
}

// Builds the chain through the project model's own reader, so the tests use effects in the form a
// project stores them. A read error fails the test with the reader's message and gives no chain.
std::optional<std::vector<EffectInstance>> instances(std::string_view text) {
  json::Value v = rr_test::value(text);
  auto r = json::read(json::Node(v), json::Ctx{}, project_model::read_effect_chain);
  if (!r) {
    ADD_FAILURE() << r.error();
    return std::nullopt;
  }
  return std::move(*r);
}

TEST(EffectList, TimeWindowsHaveStrictBounds) {
  // Places one sepia effect with the given timing and returns how many groups result, 1 when it
  // applies and 0 when it doesn't. Times are in seconds and become ticks at a million per second.
  auto list_at = [](std::string_view timing, double seconds, double element_seconds = 10) {
    auto fx = instances(R"([{"id":"a","type":"sepia","timing":)" + std::string(timing) + "}]");
    return effect_list(fx, std::nullopt, static_cast<Ticks>(seconds * 1e6),
                       static_cast<Ticks>(element_seconds * 1e6), 1920, 1080)
        .size();
  };
  // For an element of 10 seconds, intro applies while t < duration and outro while t > 10 -
  // duration, so exactly 1.0 and exactly 9.0 are both outside. Combo covers both ends and leaves
  // out the middle, unless its duration is zero or negative: then it applies throughout. Full
  // ignores the duration.
  struct Case {
    std::string_view timing;
    double t;
    std::size_t want;
  } cases[] = {
      {R"({"placement":"intro","duration":1.0})", 0.999, 1},
      {R"({"placement":"intro","duration":1.0})", 1.0, 0},
      {R"({"placement":"outro","duration":1.0})", 9.0, 0},
      {R"({"placement":"outro","duration":1.0})", 9.001, 1},
      {R"({"placement":"intro","duration":8.0})", 4.999, 1},
      {R"({"placement":"intro","duration":8.0})", 5.0, 0},  // capped at half the element
      {R"({"placement":"combo","duration":1.0})", 0.5, 1},
      {R"({"placement":"combo","duration":1.0})", 5.0, 0},
      {R"({"placement":"combo","duration":1.0})", 9.5, 1},
      {R"({"placement":"combo","duration":0})", 5.0, 1},
      {R"({"placement":"combo","duration":-2})", 5.0, 1},
      {R"({"placement":"full","duration":1.0})", 5.0, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(list_at(c.timing, c.t), c.want) << c.timing << " at " << c.t;
  // A zero-length element applies every timed effect always.
  EXPECT_EQ(list_at(R"({"placement":"intro","duration":1.0})", 3, 0), 1u);
}

TEST(EffectList, EnabledUnknownAndOrder) {
  // An absent chain is valid input and gives an empty list.
  EXPECT_TRUE(effect_list(std::nullopt, std::nullopt, 0, 1, 10, 10).empty());
  auto fx = instances(R"([{"id":"a","type":"sepia","enabled":false},{"id":"b","type":"nope"},
                          {"id":"c","type":"invert"},{"id":"d","type":"blur","params":{"intensity":0}},
                          {"id":"e","type":"glow"}])");
  auto got = effect_list(fx, std::nullopt, 0, 1000000, 1920, 1080);
  // The disabled effect, the unknown type and the blur without passes leave no empty groups
  // behind. Positions in the result therefore don't match positions in the chain: invert is third
  // there but first here.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0][0].shader, "invert");
  EXPECT_EQ(got[1][0].shader, "glow");
}

TEST(EffectList, AnimatedParametersFollowTheirChannel) {
  auto fx = instances(R"([{"id":"fx1","type":"glow","params":{"intensity":0.9,"label":"x"}}])");
  auto a = anims(R"({"effects.fx1.params.intensity":{"keys":[{"id":"k","time":0,"value":0.2},
                      {"id":"l","time":1000000,"value":0.4}]},
                     "effects.fx1.params.label":{"keys":[{"id":"m","time":0,"value":5}]},
                     "effects.fx2.params.intensity":{"keys":[{"id":"n","time":0,"value":7}]}})");
  // A channel is found by the effect's id and the parameter's name, so the one for fx2 has no
  // influence. Halfway between the keys, 0.2 and 0.4 give 0.3, which replaces the stored 0.9.
  auto at = [&](Ticks t) { return scalar(effect_list(fx, a, t, 10000000, 1920, 1080)[0][0], "u_intensity"); };
  EXPECT_FLOAT_EQ(at(500000), 0.3f);
  EXPECT_FLOAT_EQ(at(-400000), 0.2f);  // before the element's start: its time 0
  // The resolved map keeps the effect's own two parameters. The channel for label would give 5,
  // but the stored value is text and stays as it is.
  ParamMap resolved = resolve_effect_params(fx->at(0), a, 500000);
  EXPECT_EQ(resolved.size(), 2u);
  EXPECT_TRUE(resolved.at("label").is_string());  // only numbers are animated
  EXPECT_TRUE(resolved.at("intensity").is_number_float());

  // An animated value that is not finite becomes null, and the uniform takes its default.
  auto wild = anims(R"({"effects.fx1.params.intensity":{"keys":[{"id":"k","time":0,"value":-1.7e308},
                      {"id":"l","time":10,"value":1.7e308}]}})");
  // Halfway between the keys the interpolation has to span 3.4e308, more than a double can hold,
  // although both key values are finite.
  ParamMap nulls = resolve_effect_params(fx->at(0), wild, 5);
  EXPECT_TRUE(nulls.at("intensity").is_null());
  // The result is glow's default of 0.5, not the stored 0.9: the null has already replaced the
  // stored value.
  EXPECT_FLOAT_EQ(scalar(effect_list(fx, wild, 5, 100, 1920, 1080)[0][0], "u_intensity"), 0.5f);
}

TEST(GradePasses, ColourWheelsClampPerChannel) {
  // The channel value is added for lift and multiplied for gamma and gain, and the limit applies
  // to the result. Blue lift is 2 - 0.5 = 1.5, limited to 1; clamping first would give 0.5. Red
  // gain is 2 * 3 = 6, limited to 4, and gamma 0 is raised to 0.05.
  auto p = lift_gamma_gain(params(R"({"lift":2,"gamma":0,"gain":2,"gainR":3,"liftB":-0.5})"));
  EXPECT_EQ(p.shader, "lift-gamma-gain");
  EXPECT_EQ(list(p, "u_lift"), (std::vector<float>{1, 1, 1}));
  EXPECT_EQ(list(p, "u_gamma"), (std::vector<float>{0.05f, 0.05f, 0.05f}));
  EXPECT_EQ(list(p, "u_gain"), (std::vector<float>{4, 2, 2}));
  // Nothing reaches a limit here, so the combination itself is visible: 0.25 - 0.5 = -0.25 for
  // blue lift and 2 * 0.5 = 1 for green gamma.
  auto mixed = lift_gamma_gain(params(R"({"lift":0.25,"liftB":-0.5,"gamma":2,"gammaG":0.5})"));
  EXPECT_EQ(list(mixed, "u_lift"), (std::vector<float>{0.25f, 0.25f, -0.25f}));
  EXPECT_EQ(list(mixed, "u_gamma"), (std::vector<float>{2, 1, 2}));
  // The alias reaches the same pass.
  EXPECT_EQ(effect_uniforms("color_wheels", {}, 1, 1)[0].shader, "lift-gamma-gain");
}

TEST(GradePasses, SecondaryDefaultsAndIntensity) {
  auto p = effect_uniforms("secondary_color", {}, 1, 1);
  ASSERT_EQ(p.size(), 1u);
  // All twelve uniforms must be present without any parameters, so the count catches one that is
  // dropped.
  EXPECT_EQ(p[0].uniforms.size(), 12u);
  EXPECT_EQ(scalar(p[0], "u_hue_width"), 360);
  EXPECT_EQ(scalar(p[0], "u_hue_softness"), 20);
  EXPECT_EQ(scalar(p[0], "u_range_softness"), 0.1f);
  EXPECT_EQ(scalar(p[0], "u_sat_max"), 1);
  EXPECT_EQ(scalar(p[0], "u_lum_scale"), 1);
  // The four grading kinds share an intensity that defaults to full strength and passes through
  // unchanged when given.
  for (std::string_view kind : {"curves-rgb", "hue-curves", "lift-gamma-gain", "hsl-secondary"}) {
    auto d = effect_uniforms(kind, {}, 1, 1);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(scalar(d[0], "u_intensity"), 1.0f) << kind;
    EXPECT_EQ(scalar(effect_uniforms(kind, params(R"({"intensity":0.5})"), 1, 1)[0], "u_intensity"), 0.5f);
  }
}

TEST(GradePasses, CurveTablesFromEveryForm) {
  auto identity = list(curves_lut({}), "u_lut");
  // 33 entries of four floats make 132.
  ASSERT_EQ(identity.size(), 132u);
  for (int i = 0; i < 33; ++i) {
    EXPECT_FLOAT_EQ(identity[i * 4], i / 32.0f);
    EXPECT_EQ(identity[i * 4 + 3], 0);
  }
  auto text = list(curves_lut(params(R"({"master":"0.1, 0.2 ,1,0.8"})")), "u_lut");
  auto numbers = list(curves_lut(params(R"({"master":[0.1,0.2,1,0.8]})")), "u_lut");
  auto objects = list(curves_lut(params(R"({"master":[{"x":0.1,"y":0.2},{"x":1,"y":0.8}]})")), "u_lut");
  // All three forms must read as the same points, so the tables are compared exactly, without a
  // tolerance.
  EXPECT_EQ(text, numbers);
  EXPECT_EQ(text, objects);
  EXPECT_NE(text, identity);
  // The first point lies at x 0.1, so entry 0 is before it and holds its y of 0.2. Index 128 is
  // the first lane of the last entry, 32 * 4.
  EXPECT_FLOAT_EQ(text[0], 0.2f);
  EXPECT_FLOAT_EQ(text[128], 0.8f);
  // Malformed curves count as absent.
  for (std::string_view bad : {R"({"master":[0,0,1]})", R"({"master":[0,0,"1",1]})", R"({"master":7})"})
    EXPECT_EQ(list(curves_lut(params(bad)), "u_lut"), identity) << bad;
  // A channel curve acts on the master's output.
  auto red = list(curves_lut(params(R"({"red":[0,1,1,0]})")), "u_lut");
  // At entry 0 the inverted red curve gives 1, while green has no curve and keeps the input 0.
  EXPECT_FLOAT_EQ(red[0], 1);
  EXPECT_FLOAT_EQ(red[1], 0);

  // Without curves each entry is neutral: no hue shift and two factors of 1.
  auto hue = list(hue_curves_pass({}), "u_lut");
  for (int i = 0; i < 33; ++i) {
    EXPECT_EQ(hue[i * 4], 0);
    EXPECT_EQ(hue[i * 4 + 1], 1);
    EXPECT_EQ(hue[i * 4 + 2], 1);
  }
  // A flat curve at -1 turns the saturation factor into 1 - 1 = 0 for every hue, the last entry
  // included.
  auto flat_sat = list(hue_curves_pass(params(R"({"hueVsSat":[0,-1,1,-1]})")), "u_lut");
  for (int i = 0; i < 33; ++i) EXPECT_EQ(flat_sat[i * 4 + 1], 0) << i;
}

}  // namespace
}  // namespace render_resolve
