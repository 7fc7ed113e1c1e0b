// Feathered masks: jump flooding exactness (seed coding, ties, step counts) and the smooth
// ramp centred on the mask edge, from the searches near the edge and from floods.
#include "support.h"

#include <algorithm>
#include <cmath>

#include "masks/feather.h"
#include "masks/sdf.h"

namespace compositor::testing {
namespace {

std::vector<std::string> labels_of(gpu::CommandEncoder& enc) {
  ctx().queue().submit(enc.finish());
  return ctx().device->stats().last_submission_passes;
}

TEST(Feather, StraightEdgeRamp) {
  // White for x <= 31, black elsewhere; feather 10 on an opaque white layer.
  Pixels mask(64 * 16 * 4);
  for (std::uint32_t y = 0; y < 16; ++y)
    for (std::uint32_t x = 0; x < 64; ++x) {
      std::uint8_t v = x <= 31 ? 255 : 0;
      std::size_t i = (y * 64 + x) * 4;
      mask[i] = mask[i + 1] = mask[i + 2] = v;
      mask[i + 3] = 255;
    }
  put("feather-mask", 64, 16, mask);
  put_fill("feather-layer", 1, 1, {255, 255, 255, 255});
  TexturedLayer l = full_layer("feather-layer", 64, 16);
  l.mask = LayerMask{"feather-mask", 10.0f, false};
  auto px = compose(scene_of(64, 16, {l}));
  for (std::uint32_t y : {0u, 7u, 15u}) {
    for (std::uint32_t x = 0; x <= 27; ++x) ASSERT_EQ(at(px, 64, x, y)[3], 255) << x;
    EXPECT_EQ(at(px, 64, 31, y)[3], 165);
    EXPECT_EQ(at(px, 64, 32, y)[3], 90);
    for (std::uint32_t x = 36; x < 64; ++x) ASSERT_EQ(at(px, 64, x, y)[3], 0) << x;
  }
}

TEST(Feather, EmptyAndFullMasks) {
  const std::uint32_t w = 12, h = 7;
  auto run = [&](Rgba c) {
    auto mask = ctx().device->create_texture("feather-test-mask", w, h, gpu::kRenderTargetUsage);
    gpu::upload_rgba(ctx(), mask, solid(w, h, c).data());
    gpu::CommandEncoder enc("feather-test-encoder");
    auto out = masks::feather_mask(comp().mask_renderer(), ctx(), enc, mask, w, h, 4.0f);
    ctx().queue().submit(enc.finish());
    return read(out);
  };
  EXPECT_EQ(run({0, 0, 0, 255}), solid(w, h, {0, 0, 0, 0}));
  EXPECT_EQ(run({255, 255, 255, 255}), solid(w, h, {255, 255, 255, 255}));
}

TEST(JumpFlood, StepCounts) {
  EXPECT_EQ(masks::jump_flood_steps(1920, 1080), 11u);
  EXPECT_EQ(masks::jump_flood_steps(1, 1), 0u);
  EXPECT_EQ(masks::jump_flood_steps(2, 1), 1u);
  EXPECT_EQ(masks::jump_flood_steps(5, 3), 3u);
  EXPECT_EQ(masks::jump_flood_steps(0, 0), 0u);

  auto mask = ctx().device->create_texture("jfa-test-mask", 1, 1, gpu::kRenderTargetUsage);
  gpu::upload_rgba(ctx(), mask, Pixels{255, 255, 255, 255}.data());
  gpu::CommandEncoder one("jfa-test-encoder");
  auto tiny = masks::jump_flood(comp().mask_renderer().sdf, ctx(), one, mask, 1, 1, false);
  EXPECT_EQ(tiny->label, "gpu-jfa-ping-texture");
  EXPECT_EQ(labels_of(one).size(), 1u);  // the init pass alone
  EXPECT_EQ(read(tiny), (Pixels{0, 0, 0, 0}));  // its own coordinate (0, 0)

  // Recorded only (never submitted): the pass count of a 1080p flood.
  gpu::CommandEncoder big("jfa-test-encoder");
  auto result = masks::jump_flood(comp().mask_renderer().sdf, ctx(), big, mask, 1920, 1080, false);
  EXPECT_EQ(big.pass_count(), 12u);
  EXPECT_EQ(result->label, "gpu-jfa-pong-texture");  // 11 steps: odd
}

TEST(JumpFlood, StepsWithinAReach) {
  struct Case {
    std::uint32_t w, h, reach, steps;
  };
  // Steps 2^(n-1) .. 1 carry a seed 2^n - 1 pixels; never more than the frame's own count.
  for (const Case& c : {Case{1920, 1080, 0, 0}, Case{1920, 1080, 1, 1}, Case{1920, 1080, 3, 2},
                        Case{1920, 1080, 4, 3}, Case{1920, 1080, 11, 4}, Case{1920, 1080, 16, 5},
                        Case{1920, 1080, 2047, 11}, Case{1920, 1080, UINT32_MAX, 11}, Case{5, 3, 100, 3},
                        Case{1, 1, 10, 0}})
    EXPECT_EQ(masks::jump_flood_steps(c.w, c.h, c.reach), c.steps) << c.w << "x" << c.h << " reach " << c.reach;
  EXPECT_EQ(masks::feather_reach(20.0f), 11u);
  EXPECT_EQ(masks::feather_reach(3.0f), 3u);
  EXPECT_EQ(masks::feather_reach(1e9f), UINT32_MAX);
}

// Discs feathered by searches that reach only half the feather: every pixel as the exact
// distances to the nearest pixel of each side give it, the ramp's inner pixels included. The
// frames are cut into cells of 8 and tiles of 32 pixels where the search runs only near the
// edge: frames that are no multiple of either, tiles wholly inside and outside, a mask
// stretched over the frame, reaches over several cells, and a feather wide enough for floods.
TEST(Feather, DiscRampsMatchExactDistances) {
  struct Case {
    std::uint32_t w, h, stretch;  // the mask is w / stretch x h / stretch
    float cx, cy, radius, feather;
    int least_ramp;
  };
  for (const Case& c : {Case{96, 64, 1, 40, 30, 20, 12, 500}, Case{90, 61, 1, 44, 29, 21, 5, 200},
                        Case{320, 200, 1, 160, 100, 70, 20, 5000}, Case{96, 64, 2, 48, 32, 10, 12, 500},
                        Case{128, 96, 1, 64, 48, 30, 60, 5000}, Case{64, 48, 1, 30, 26, 12, 300, 2000}}) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " feather " << c.feather << " stretch " << c.stretch);
    const std::uint32_t w = c.w, h = c.h, mw = w / c.stretch, mh = h / c.stretch;
    const float half = c.feather * 0.5f;
    Pixels px(mw * mh * 4);
    for (std::uint32_t y = 0; y < mh; ++y)
      for (std::uint32_t x = 0; x < mw; ++x) {
        const float dx = x - c.cx / c.stretch, dy = y - c.cy / c.stretch, r = c.radius / c.stretch;
        const std::uint8_t v = dx * dx + dy * dy <= r * r ? 255 : 0;
        std::size_t i = (y * mw + x) * 4;
        px[i] = px[i + 1] = px[i + 2] = v;
        px[i + 3] = 255;
      }
    auto in = [&](std::uint32_t x, std::uint32_t y) { return px[((y / c.stretch) * mw + x / c.stretch) * 4] > 127; };
    // Farther than the feather from the other side, the coverage is flat whatever the distance.
    const int limit = static_cast<int>(std::ceil(c.feather)) + 1;
    auto across = [&](std::uint32_t x, std::uint32_t y) {
      float best = 100000.0f;
      for (int v = std::max(0, int(y) - limit); v <= std::min(int(h) - 1, int(y) + limit); ++v)
        for (int u = std::max(0, int(x) - limit); u <= std::min(int(w) - 1, int(x) + limit); ++u)
          if (in(u, v) != in(x, y)) best = std::min(best, std::hypot(float(u) - float(x), float(v) - float(y)));
      return in(x, y) ? best : -best;
    };
    auto mask = ctx().device->create_texture("feather-test-mask", mw, mh, gpu::kRenderTargetUsage);
    gpu::upload_rgba(ctx(), mask, px.data());
    gpu::CommandEncoder enc("feather-test-encoder");
    auto out = masks::feather_mask(comp().mask_renderer(), ctx(), enc, mask, w, h, c.feather);
    ctx().queue().submit(enc.finish());
    const Pixels got = read(out);
    int worst = 0, ramp = 0;
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x) {
        const float t = std::clamp((across(x, y) + half) / (2 * half), 0.0f, 1.0f);
        const float want = t * t * (3 - 2 * t) * 255.0f;
        const auto g = at(got, w, x, y);
        worst = std::max(worst, static_cast<int>(std::lround(std::fabs(g[3] - want))));
        ASSERT_TRUE(g[0] == g[3] && g[1] == g[3] && g[2] == g[3]) << x << "," << y;
        ramp += g[3] > 0 && g[3] < 255;
      }
    EXPECT_LE(worst, 1);
    EXPECT_GT(ramp, c.least_ramp);  // the ramp is there, not a hard edge
  }
}

TEST(JumpFlood, FirstOfEquallyNearSeedsInScanOrderWins) {
  auto flood = [&](std::uint32_t w, std::uint32_t h, const Pixels& px) {
    auto mask = ctx().device->create_texture("jfa-test-mask", w, h, gpu::kRenderTargetUsage);
    gpu::upload_rgba(ctx(), mask, px.data());
    gpu::CommandEncoder enc("jfa-test-encoder");
    auto out = masks::jump_flood(comp().mask_renderer().sdf, ctx(), enc, mask, w, h, false);
    ctx().queue().submit(enc.finish());
    return read(out);
  };
  const Rgba seed{255, 255, 255, 255}, none{0, 0, 0, 255};
  Pixels row;
  for (auto c : {seed, none, none, none, seed}) row.insert(row.end(), c.begin(), c.end());
  // Seeds at x = 0 and x = 4: pixel 2 takes the left one (x = -1 is scanned first).
  auto r = flood(5, 1, row);
  EXPECT_EQ(at(r, 5, 2, 0), (Rgba{0, 0, 0, 0}));
  EXPECT_EQ(at(r, 5, 3, 0), (Rgba{0, 4, 0, 0}));
  // Seeds at y = 0 and y = 4 of a column: pixel 2 takes the upper one (y = -1 row first).
  auto c = flood(1, 5, row);
  EXPECT_EQ(at(c, 1, 0, 2), (Rgba{0, 0, 0, 0}));
  EXPECT_EQ(at(c, 1, 0, 3), (Rgba{0, 0, 0, 4}));
}

TEST(JumpFlood, SeedCodingCarriesCoordinatesAbove255) {
  // One seed at (300, 2) in a 310 x 3 frame: every pixel decodes to it.
  const std::uint32_t w = 310, h = 3;
  Pixels px = solid(w, h, {0, 0, 0, 255});
  std::size_t i = (2 * w + 300) * 4;
  px[i] = px[i + 1] = px[i + 2] = 255;
  auto mask = ctx().device->create_texture("jfa-test-mask", w, h, gpu::kRenderTargetUsage);
  gpu::upload_rgba(ctx(), mask, px.data());
  gpu::CommandEncoder enc("jfa-test-encoder");
  auto out = masks::jump_flood(comp().mask_renderer().sdf, ctx(), enc, mask, w, h, false);
  ctx().queue().submit(enc.finish());
  auto r = read(out);
  for (std::uint32_t x : {0u, 150u, 299u, 300u, 309u}) EXPECT_EQ(at(r, w, x, 0), (Rgba{1, 44, 0, 2})) << x;
}

}  // namespace
}  // namespace compositor::testing

namespace compositor::testing {
namespace {

TEST(Feather, AStillMaskIsFeatheredOnceAndAgainWhenItChanges) {
  const std::uint32_t w = 16, h = 4;
  auto left_half = [&](std::uint32_t edge) {
    Pixels m(w * h * 4, 0);
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x)
        for (int c = 0; c < 4; ++c) m[(y * w + x) * 4 + c] = x < edge ? 255 : (c == 3 ? 255 : 0);
    return m;
  };
  auto mask = put("cache-mask", w, h, left_half(8));
  put_fill("cache-layer", 1, 1, {255, 255, 255, 255});
  TexturedLayer l = full_layer("cache-layer", w, h);
  l.mask = LayerMask{"cache-mask", 4.0f, false};
  auto scene = scene_of(w, h, {l});
  auto count_feather_passes = [&] {
    auto frame = comp().compose_frame(ctx(), scene);
    EXPECT_TRUE(frame.ok());
    auto passes = ctx().device->stats().last_submission_passes;
    return std::make_pair(std::count_if(passes.begin(), passes.end(),
                                        [](const std::string& p) { return p.starts_with("masks-edge-"); }),
                          read(*frame));
  };
  // The cells, spread along both axes, the rows, then the coverage: cleared, filled inside and
  // ramped near the edge.
  auto [first, before] = count_feather_passes();
  EXPECT_EQ(first, 7);
  auto [second, same] = count_feather_passes();
  EXPECT_EQ(second, 0);
  EXPECT_EQ(same, before);
  // New contents in the same texture object: feathered again, and the edge moves.
  gpu::upload_rgba(ctx(), mask, left_half(4).data());
  auto [third, after] = count_feather_passes();
  EXPECT_EQ(third, 7);
  EXPECT_EQ(at(after, w, 6, 0)[3], 0);
  EXPECT_EQ(at(before, w, 6, 0)[3], 255);
  // Another feather width is another picture.
  scene = scene_of(w, h, {[&] {
                     TexturedLayer wide = l;
                     wide.mask->feather = 6.0f;
                     return wide;
                   }()});
  EXPECT_EQ(count_feather_passes().first, 7);
}

}  // namespace
}  // namespace compositor::testing
