// The effect and transition renderers on their own: pass chaining, output sizes, the rows of
// the shader tables and the error texts.
#include "support.h"

#include "effects/blur_taps.h"
#include "effects/reduced_blur.h"

#include <cmath>

namespace compositor::testing {
namespace {

// The bytes run 17, 70, 123 and so on, modulo 256. As 53 is odd, no value repeats within 256
// bytes, so the 60 bytes of a 5 by 3 picture all differ, alpha included, and a swapped channel or
// pixel shows.
Pixels ramp(std::uint32_t w, std::uint32_t h) {
  Pixels px(static_cast<std::size_t>(w) * h * 4);
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>((i * 53 + 17) % 256);
  return px;
}

TEST(EffectRenderer, BrightnessAndInvertChains) {
  const Pixels px = ramp(5, 3);
  auto input = texture_of(5, 3, px);
  auto same = run_effects(input, {EffectPass{"brightness", {{"u_brightness", 1.0f}}}}, 5, 3);
  ASSERT_TRUE(same.ok());
  EXPECT_EQ(*same, px);

  auto black = run_effects(input, {EffectPass{"brightness", {{"u_brightness", 0.0f}}}}, 5, 3);
  ASSERT_TRUE(black.ok());
  // Brightness scales the colour only: every fourth byte, the alpha, must keep its ramp value even
  // where the colour goes to black.
  for (std::size_t i = 0; i < px.size(); ++i) ASSERT_EQ((*black)[i], i % 4 == 3 ? px[i] : 0);

  // The second pass reads the first pass's output, not the chain's input.
  const EffectPass invert{"invert", {{"u_intensity", 1.0f}}};
  auto once = run_effects(input, {invert}, 5, 3);
  ASSERT_TRUE(once.ok());
  EXPECT_EQ((*once)[0], 255 - px[0]);
  // Byte 0 goes from 17 to 238 and back to 17. Had the second pass read the chain's input, the
  // result would equal `once`, with 238 there.
  auto twice = run_effects(input, {invert, invert}, 5, 3);
  ASSERT_TRUE(twice.ok());
  EXPECT_EQ(*twice, px);
}

TEST(EffectRenderer, OutputHasTheRequestedSize) {
  auto input = texture_of(2, 1, {255, 0, 0, 255, 0, 0, 255, 255});
  auto out = run_effects(input, {EffectPass{"brightness", {{"u_brightness", 1.0f}}}}, 8, 2);
  ASSERT_TRUE(out.ok());
  ASSERT_EQ(out->size(), 8u * 2u * 4u);
  // Column 0 samples the input at 0.5 / 8 * 2 = 0.125 texels and column 7 at 1.875. Both lie
  // outside the texel centres 0.5 and 1.5, so with clamped edges they stay pure red and pure blue
  // even when the fetch is filtered.
  EXPECT_EQ(at(*out, 8, 0, 1), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(at(*out, 8, 7, 0), (Rgba{0, 0, 255, 255}));
}

// Which runs of a chain are drawn reduced, at what size and with what sigmas.
TEST(ReducedBlurPlan, RunsScalesAndSigmas) {
  // A dx of 1 gives the direction {1, 0}, a horizontal pass, and 0 gives {0, 1}, a vertical one.
  auto blur = [](float sigma, float dx) {
    return EffectPass{"gaussian-blur", {{"u_sigma", sigma}, {"u_step", 1.0f}, {"u_direction", std::vector<float>{dx, 1 - dx}}}};
  };
  const EffectPass other{"brightness", {{"u_brightness", 1.0f}}};
  const EffectPass unreadable{"gaussian-blur", {{"u_step", 1.0f}}};
  struct Case {
    const char* what;
    std::vector<EffectPass> passes;
    std::uint32_t w, h;
    std::vector<std::array<std::size_t, 3>> runs;  // begin, end, scale
  };
  // The end of a run is exclusive. In the fifth case the brightness pass at index 1 splits the
  // chain into pass 0 alone and passes 2 to 3. In the sixth the first blur could be reduced by
  // itself, yet the unreadable neighbour keeps its whole run out of the plan.
  const Case cases[] = {
      {"narrow blurs stay at full size", {blur(2, 1), blur(2, 0)}, 640, 360, {}},
      {"half size", {blur(4, 1), blur(4, 0)}, 640, 360, {{0, 2, 2}}},
      {"quarter size", {blur(10, 1), blur(10, 0)}, 641, 361, {{0, 2, 4}}},
      {"the narrowest pass of a run decides", {blur(10, 1), blur(4, 0)}, 640, 360, {{0, 2, 2}}},
      {"another effect ends a run", {blur(10, 1), other, blur(10, 0), blur(10, 1)}, 640, 360, {{0, 1, 4}, {2, 4, 4}}},
      {"a pass without a sigma is left for the chain to report", {blur(10, 1), unreadable}, 640, 360, {}},
      {"a frame too small to reduce", {blur(10, 1), blur(10, 0)}, 15, 360, {}},
  };
  for (const auto& c : cases) {
    const auto plan = effects::plan_reduced_blurs(c.passes, c.w, c.h);
    // The loop below indexes `c.runs` by position in the plan, so a different count has to end the
    // test here.
    ASSERT_EQ(plan.size(), c.runs.size()) << c.what;
    for (std::size_t i = 0; i < plan.size(); ++i) {
      EXPECT_EQ(plan[i].begin, c.runs[i][0]) << c.what;
      EXPECT_EQ(plan[i].end, c.runs[i][1]) << c.what;
      EXPECT_EQ(plan[i].scale, c.runs[i][2]) << c.what;
      // Reduced sizes round up so that the last columns are still covered: 641 at scale 4 gives
      // (641 + 3) / 4 = 161, not 160.
      EXPECT_EQ(plan[i].width, (c.w + plan[i].scale - 1) / plan[i].scale) << c.what;
      EXPECT_EQ(plan[i].passes.size(), plan[i].end - plan[i].begin) << c.what;
    }
  }
  // The reduced sigma leaves out what the box and the enlargement add: at half size (s = 2)
  // (s^2 - 1) / 12 + s^2 / 6 = 11/12 px^2 per axis, in reduced pixels.
  const auto half = effects::plan_reduced_blurs({blur(4, 1), blur(4, 0)}, 640, 360);
  ASSERT_EQ(half.size(), 1u);
  // In numbers: 16 - 0.917 = 15.083, whose root is 3.884, halved to about 1.942 reduced pixels.
  // Simply halving the sigma would give 2 and a blur slightly too wide.
  EXPECT_NEAR(std::get<float>(half[0].passes[0].uniforms.at("u_sigma")), std::sqrt(16 - 11.0f / 12) / 2, 1e-5);
  EXPECT_EQ(std::get<float>(half[0].passes[0].uniforms.at("u_step")), 1.0f);
  EXPECT_EQ(half[0].passes[1].uniforms.at("u_direction"), (UniformValue{std::vector<float>{0, 1}}));
}

// Every sigma against the full 61-tap sum: a narrow one (its taps end within 4 sigma) and one
// so small its first tap's weight underflows, which must leave the picture as it is.
TEST(EffectRenderer, GaussianBlurMatchesTheCpuFormula) {
  const std::uint32_t w = 24, h = 3;
  Pixels px(w * h * 4, 0);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::size_t i = (y * w + x) * 4;
      // Red is a single bright column, which shows the kernel's shape; green is a ramp up to 230,
      // which shows a shifted or badly normalised kernel and the handling of the edges. All rows
      // are alike, so checking row 1 is enough.
      px[i] = x == 11 ? 255 : 0;
      px[i + 1] = static_cast<std::uint8_t>(x * 10);
      px[i + 3] = 255;
    }
  for (float sigma : {2.0f, 1.0f, 0.6f, 0.01f}) {
    auto out = run_effects(texture_of(w, h, px),
                           {EffectPass{"gaussian-blur",
                                       {{"u_sigma", sigma}, {"u_step", 1.0f}, {"u_direction", std::vector<float>{1, 0}}}}},
                           w, h);
    ASSERT_TRUE(out.ok());
    for (std::uint32_t x = 0; x < w; ++x) {
      double sum[2] = {0, 0}, total = 0;
      for (int k = -30; k <= 30; ++k) {
        // For sigma 0.01 the weight at k = 1 is exp(-5000), which is 0 even in a double. Only the
        // centre tap counts then, and the expected value is the input texel itself.
        double wgt = std::exp(-(k * k) / (2.0 * sigma * sigma));
        int sx = std::clamp(static_cast<int>(x) + k, 0, static_cast<int>(w) - 1);  // clamp to edge
        sum[0] += wgt * (sx == 11 ? 255 : 0);
        sum[1] += wgt * sx * 10;
        // Taps clamped to the edge still add their weight, so the sum is always divided by the
        // full kernel. At sigma 2 the red peak in column 11 comes to about 255 / 5.01 = 51.
        total += wgt;
      }
      Rgba got = at(*out, w, x, 1);
      EXPECT_NEAR(got[0], sum[0] / total, 1) << "sigma " << sigma << " x " << x;
      EXPECT_NEAR(got[1], sum[1] / total, 1) << "sigma " << sigma << " x " << x;
      EXPECT_EQ(got[3], 255) << "sigma " << sigma;
    }
  }
}

// Passes whose taps fall on whole texels read them as they are; the others through the pairs
// of the filtered fetch. The two give the same blur.
TEST(EffectRenderer, WholeTexelTapsAndFilteredPairsAgree) {
  auto blur = [](float step, std::vector<float> dir) {
    return EffectPass{"gaussian-blur", {{"u_sigma", 2.5f}, {"u_step", step}, {"u_direction", std::move(dir)}}};
  };
  // The smallest float above 1: the taps no longer count as whole texels, so the other path is
  // taken, while the blur itself stays practically the same and the two results can be compared.
  const float just_over_one = std::nextafter(1.0f, 2.0f);
  struct Case {
    EffectPass pass;
    std::uint32_t input_w, w;
    bool whole;
  };
  const std::vector<Case> cases = {
      {blur(1, {1, 0}), 32, 32, true},         {blur(1, {0, 1}), 32, 32, true},
      {blur(2, {0.5f, 0}), 32, 32, true},      {blur(just_over_one, {1, 0}), 32, 32, false},
      {blur(1.5f, {1, 0}), 32, 32, false},     {blur(1, {0.7f, 0.7f}), 32, 32, false},
      {blur(1, {1, 0}), 16, 32, false},        {EffectPass{"gaussian-blur", {{"u_sigma", 2.0f}}}, 32, 32, false},
      {EffectPass{"brightness", {{"u_step", 1.0f}, {"u_direction", std::vector<float>{1, 0}}}}, 32, 32, false},
  };
  // What counts is step times direction, so 2 * 0.5 qualifies and 1.5 or 0.7 does not. Input and
  // output must also have the same size: a 16 wide input drawn 32 wide is not read by whole
  // texels. A missing step or direction, or another effect, gives false as well.
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(effects::blur_reads_whole_texels(cases[i].pass, cases[i].input_w, 8, cases[i].w, 8), cases[i].whole)
        << "case " << i;
  // Each count of taps is a program of its own: as far as 4 sigma, at most 30, none unreadable.
  const std::vector<std::pair<EffectPass, std::uint32_t>> counts = {
      {blur(1, {1, 0}), 10},  {blur(2, {1, 0}), 5},
      {blur(3, {1, 0}), 3},   {EffectPass{"gaussian-blur", {{"u_sigma", 0.01f}, {"u_step", 1.0f}}}, 0},
      {EffectPass{"gaussian-blur", {{"u_sigma", 40.0f}, {"u_step", 1.0f}}}, 30},
      {EffectPass{"gaussian-blur", {{"u_sigma", 2.0f}, {"u_step", 0.0f}}}, 0},
      {EffectPass{"gaussian-blur", {{"u_sigma", 2.0f}}}, 0},
  };
  // The count is 4 * sigma / step rounded down: 10 / 3 gives 3 and 0.04 gives 0, while 160 is cut
  // to 30. A step of zero or a missing one yields 0 instead of a division by zero.
  for (const auto& [pass, taps] : counts) EXPECT_EQ(effects::blur_tap_count(pass), taps);

  const std::uint32_t w = 40, h = 6;
  Pixels px(w * h * 4);
  // Bits 24 to 31 of the product make neighbouring bytes jump about, so a tap read from the wrong
  // texel would change the result visibly.
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 24);
  auto run = [&](float step) {
    auto out = run_effects(texture_of(w, h, px), {blur(step, {1, 0}), blur(step, {0, 1})}, w, h);
    // ASSERT_TRUE cannot stand in a lambda that returns a value. A failed run is recorded here and
    // yields an empty picture.
    EXPECT_TRUE(out.ok());
    return out.ok() ? *out : Pixels{};
  };
  const Pixels whole = run(1.0f), pairs = run(just_over_one);
  ASSERT_EQ(whole.size(), pairs.size());
  int worst = 0;
  for (std::size_t i = 0; i < whole.size(); ++i) worst = std::max(worst, std::abs(whole[i] - pairs[i]));
  EXPECT_LE(worst, 1);
  // Guards against both paths agreeing merely because neither of them blurs.
  EXPECT_NE(whole, px);
}

TEST(EffectRenderer, ErrorTexts) {
  auto input = texture_of(1, 1, {1, 2, 3, 4});
  struct Case {
    std::vector<EffectPass> passes;
    std::string text;
  };
  // In the last case the first pass is valid and the second lacks a uniform: the error of any pass
  // makes the whole chain fail, with no partial picture returned.
  const std::vector<Case> cases = {
      {{}, "At least one effect pass is required"},
      {{EffectPass{"no-such-effect", {{"u_progress", std::vector<float>{1}}}}}, "Unknown effect shader 'no-such-effect'"},
      {{EffectPass{"invert", {{"u_intensity", 1.0f}}}, EffectPass{"levels", {}}},
       "Missing uniform 'u_shadows' for shader 'levels'"},
  };
  for (const auto& c : cases) {
    auto r = run_effects(input, c.passes, 1, 1);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.text);
  }
}

TEST(TransitionRenderer, CrossDissolveAtItsEndsAndMiddle) {
  // Alpha is mixed like the colours: 255 and 55 meet at 155. Where 0 meets 255 the mean is 127.5,
  // so the checks at the middle allow a difference of 1 for rounding.
  const Pixels a = {200, 0, 100, 255, 0, 0, 0, 0};
  const Pixels b = {0, 200, 100, 55, 255, 255, 255, 255};
  auto ta = texture_of(2, 1, a), tb = texture_of(2, 1, b);
  auto at_progress = [&](UniformMap u) {
    auto r = run_transition(ta, tb, {TransitionPass{"cross-dissolve", std::move(u)}}, 2, 1);
    EXPECT_TRUE(r.ok());
    return r.ok() ? *r : Pixels{};
  };
  EXPECT_EQ(at_progress({{"u_progress", 0.0f}}), a);
  EXPECT_EQ(at_progress({{"u_progress", 1.0f}}), b);
  const Pixels mean = {100, 100, 100, 155, 128, 128, 128, 128};
  EXPECT_LE(max_diff(at_progress({{"u_progress", 0.5f}}), mean), 1);
  EXPECT_LE(max_diff(at_progress({}), mean), 1);
  // A progress of the wrong type is treated as missing and falls back to the default of 0.5. If
  // the vector's 0 were read, the result would be `a`.
  EXPECT_LE(max_diff(at_progress({{"u_progress", std::vector<float>{0.0f}}}), mean), 1);

  // The second pass gets the first's output as both inputs: it changes nothing.
  auto one = run_transition(ta, tb, {TransitionPass{"cross-dissolve", {{"u_progress", 0.3f}}}}, 2, 1);
  auto two = run_transition(
      ta, tb,
      {TransitionPass{"cross-dissolve", {{"u_progress", 0.3f}}}, TransitionPass{"cross-dissolve", {{"u_progress", 0.9f}}}},
      2, 1);
  ASSERT_TRUE(one.ok() && two.ok());
  // The first byte is 200 * 0.7 = 140 after one pass, and mixing 140 with itself at 0.9 leaves it.
  // Had the second pass read the original pair, it would be 20.
  EXPECT_EQ(*two, *one);
}

TEST(TransitionRenderer, ErrorTexts) {
  auto t = texture_of(1, 1, {1, 2, 3, 4});
  auto empty = run_transition(t, t, {}, 1, 1);
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error(), "At least one transition pass is required");
  auto unknown = run_transition(t, t, {TransitionPass{"no-such-transition", {}}}, 1, 1);
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error(), "Unknown transition shader 'no-such-transition'");
}

TEST(ShaderTables, RowsThatShareASourceShareOneProgram) {
  // Every row resolves to its own pipeline entry and label.
  for (const auto& row : effects::effect_shaders()) {
    const auto& p = comp().effect_renderer().pipelines.at(std::string(row.name));
    EXPECT_EQ(p->label, "effects-" + std::string(row.name) + "-pipeline");
  }
  for (const auto& row : transitions::transition_shaders())
    EXPECT_EQ(comp().transition_renderer().pipelines.at(std::string(row.name))->label,
              "transitions-" + std::string(row.name) + "-pipeline");
  // Two pipelines of one source text reuse the program.
  auto& d = *ctx().device;
  auto layout = d.create_pipeline_layout("effects-test-layout", {ctx().texture_bind_group_layout});
  auto source = effects::effect_shaders().front().source;
  auto rows = std::vector<gpu::ShaderRow>{{"one", source}, {"two", source}};
  auto built = gpu::build_row_pipelines(ctx(), "effects-test", layout, rows);
  ASSERT_TRUE(built.ok());
  EXPECT_EQ(built->at("one")->program, built->at("two")->program);
  // The program is shared even with the renderer's pipelines, which were built separately, so
  // reuse is not limited to the rows of one call. The labels stay separate for each pipeline.
  EXPECT_EQ(built->at("one")->program, comp().effect_renderer().pipelines.at("gaussian-blur")->program);
  EXPECT_NE(built->at("one")->label, built->at("two")->label);
}

}  // namespace
}  // namespace compositor::testing
