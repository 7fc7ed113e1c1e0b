#include "render-resolve/masks.h"

#include <chrono>
#include <optional>

#include <gtest/gtest.h>

#include "support.h"
#include "test-support/work_cost.h"

namespace render_resolve {
namespace {

using rr_test::masks;
using rr_test::params;

LayerPlacement layer(float cx, float cy, float w, float h, float rotation = 0) {
  LayerPlacement p;
  p.centerX = cx;
  p.centerY = cy;
  p.width = w;
  p.height = h;
  p.rotation = rotation;
  return p;
}

// A 100 x 50 layer centred on a 100 x 50 canvas: canvas pixels are local pixels.
const LayerPlacement kLayer = layer(50, 25, 100, 50);

std::uint8_t alpha(const ResolvedMask& m, std::uint32_t x, std::uint32_t y) {
  return m.pixels[(static_cast<std::size_t>(y) * m.width + x) * 4 + 3];
}

std::optional<ResolvedMask> resolve(std::string_view mask_list, const LayerPlacement& p = kLayer,
                                    std::uint32_t cw = 100, std::uint32_t ch = 50,
                                    std::string_view element_params = "{}") {
  auto m = masks(mask_list);
  return resolve_element_masks("media:e", m, params(element_params), p, cw, ch);
}

// The covered columns of one row, as [first, last], or (-1, -1).
std::pair<int, int> covered(const ResolvedMask& m, std::uint32_t row) {
  int first = -1, last = -1;
  for (std::uint32_t x = 0; x < m.width; ++x) {
    if (alpha(m, x, row)) {
      if (first < 0) first = static_cast<int>(x);
      last = static_cast<int>(x);
    }
  }
  return {first, last};
}

TEST(ResolveElementMasks, DefaultRectangleCoversSixTenths) {
  auto m = resolve(R"([{"id":"r","type":"rectangle","params":{"feather":3.5,"inverted":true}}])");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->key, "media:e:mask");
  EXPECT_EQ(m->feather, 3.5f);
  EXPECT_TRUE(m->inverted);
  ASSERT_EQ(m->width, 100u);
  ASSERT_EQ(m->height, 50u);
  ASSERT_EQ(m->pixels.size(), 100u * 50 * 4);
  for (std::uint32_t y = 0; y < 50; ++y) {
    for (std::uint32_t x = 0; x < 100; ++x) {
      const bool in = x >= 20 && x <= 79 && y >= 10 && y <= 39;
      const std::uint8_t* p = &m->pixels[(y * 100 + x) * 4];
      if (in) {
        EXPECT_EQ(p[0] + p[1] + p[2] + p[3], 4 * 255) << x << "," << y;
      } else {
        EXPECT_EQ(p[0] + p[1] + p[2] + p[3], 0) << x << "," << y;
      }
    }
  }
  // "inverted" counts only as a boolean.
  EXPECT_FALSE(resolve(R"([{"id":"r","type":"rectangle","params":{"inverted":1}}])")->inverted);
}

TEST(ResolveElementMasks, SplitKeepsTheRightSideWithASoftEdge) {
  auto hard = resolve(R"([{"id":"s","type":"split"}])");
  ASSERT_TRUE(hard);
  EXPECT_EQ(covered(*hard, 0), std::make_pair(50, 99));
  EXPECT_EQ(covered(*hard, 49), std::make_pair(50, 99));

  auto soft = resolve(R"([{"id":"s","type":"split","params":{"feather":10}}])");
  ASSERT_TRUE(soft);
  EXPECT_EQ(soft->feather, 0.0f);
  EXPECT_EQ(alpha(*soft, 50, 7), 140);
  EXPECT_EQ(alpha(*soft, 49, 7), 115);
  EXPECT_EQ(alpha(*soft, 44, 7), 0);    // s = -5.5: below the soft edge
  EXPECT_EQ(alpha(*soft, 55, 7), 255);  // s = 5.5: above it

  // At 90 degrees the lower half is kept; the sine and cosine snap to exact 0 and 1.
  auto turned = resolve(R"([{"id":"s","type":"split","params":{"rotation":90}}])");
  EXPECT_EQ(covered(*turned, 24), std::make_pair(-1, -1));
  EXPECT_EQ(covered(*turned, 25), std::make_pair(0, 99));

  // The mask follows the layer's flip: the kept right part shows on the left.
  LayerPlacement flipped = kLayer;
  flipped.flipX = true;
  auto mirrored = resolve(R"([{"id":"s","type":"split"}])", flipped);
  EXPECT_EQ(covered(*mirrored, 10), std::make_pair(0, 49));
}

TEST(ResolveElementMasks, ParamsListIsTheFallback) {
  auto ellipse = resolve("[]", kLayer, 100, 50, R"({"masks":[{"id":"m","type":"ellipse"}]})");
  ASSERT_TRUE(ellipse);
  EXPECT_EQ(covered(*ellipse, 25), std::make_pair(20, 79));
  // Radii 30 and 15 about (50, 25): row 10 is 14.5 above the centre, |u| <= 7.68 there.
  EXPECT_EQ(covered(*ellipse, 9), std::make_pair(-1, -1));
  EXPECT_EQ(covered(*ellipse, 10), std::make_pair(42, 57));
  // The array form of a mask reads too.
  EXPECT_TRUE(resolve("[]", kLayer, 100, 50, R"({"masks":[["m","ellipse",{}]]})"));
  // A masks list holding any entry that does not read gives no mask at all.
  for (std::string_view bad : {R"({"masks":[{"id":"m","type":"ellipse"},{"id":"n"}]})",
                               R"({"masks":{"id":"m","type":"ellipse"}})",
                               R"({"masks":[{"id":"m","type":"ellipse","params":3}]})",
                               R"({"masks":[{"id":"m","type":"hexagon"}]})"})
    EXPECT_FALSE(resolve("[]", kLayer, 100, 50, bad)) << bad;
  // The element's own list wins when it has an active mask.
  auto own = resolve(R"([{"id":"s","type":"split"}])", kLayer, 100, 50,
                     R"({"masks":[{"id":"m","type":"ellipse"}]})");
  EXPECT_EQ(covered(*own, 0), std::make_pair(50, 99));
}

constexpr std::string_view kSquare =
    R"([{"x":-0.25,"y":-0.25},{"x":0.25,"y":-0.25},{"x":0.25,"y":0.25},{"x":-0.25,"y":0.25}])";

TEST(ResolveElementMasks, FreeformFillsEvenOddAtPixelCentres) {
  auto square = resolve(R"([{"id":"f","type":"freeform","params":{"closed":true,"points":)" +
                        std::string(kSquare) + "}}]");
  ASSERT_TRUE(square);
  EXPECT_EQ(covered(*square, 11), std::make_pair(-1, -1));
  EXPECT_EQ(covered(*square, 12), std::make_pair(25, 74));
  EXPECT_EQ(covered(*square, 36), std::make_pair(25, 74));
  EXPECT_EQ(covered(*square, 37), std::make_pair(-1, -1));
  // A bow tie: the crossing part is filled, each lobe by itself.
  auto bow = resolve(R"([{"id":"f","type":"freeform","params":{"closed":true,"path":[
      {"x":-0.4,"y":-0.4},{"x":0.4,"y":0.4},{"x":0.4,"y":-0.4},{"x":-0.4,"y":0.4}]}}])");
  ASSERT_TRUE(bow);
  EXPECT_TRUE(alpha(*bow, 15, 25));
  EXPECT_TRUE(alpha(*bow, 85, 25));
  EXPECT_FALSE(alpha(*bow, 50, 8));
}

TEST(ResolveElementMasks, FreeformThatCannotBeDrawnGivesNone) {
  const std::string two = R"([{"x":0,"y":0},{"x":0.1,"y":0}])";
  const std::string text_x = R"([{"x":"0","y":0},{"x":0.1,"y":0},{"x":0,"y":0.1}])";
  for (const std::string& p :
       {R"({"closed":true,"points":)" + two + "}", R"({"closed":true,"points":)" + text_x + "}",
        R"({"closed":true,"path":"M0,0","points":)" + std::string(kSquare) + "}",
        R"({"closed":true,"path":[],"points":)" + std::string(kSquare) + "}",
        std::string(R"({"closed":true})"), R"({"points":)" + std::string(kSquare) + "}"}) {
    EXPECT_FALSE(resolve(R"([{"id":"f","type":"freeform","params":)" + p + "}]")) << p;
  }
}

TEST(ResolveElementMasks, TinyLayersAndEmptyCanvas) {
  // A 0.4-pixel layer is one local pixel; its canvas pixel is covered.
  auto tiny = resolve(R"([{"id":"r","type":"rectangle"}])", layer(50.2f, 25.2f, 0.4f, 0.4f));
  ASSERT_TRUE(tiny);
  EXPECT_EQ(alpha(*tiny, 50, 25), 255);
  EXPECT_EQ(alpha(*tiny, 51, 25), 0);
  auto empty = resolve(R"([{"id":"r","type":"rectangle"}])", kLayer, 0, 0);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->width, 1u);
  EXPECT_EQ(empty->height, 1u);
  EXPECT_EQ(empty->pixels.size(), 4u);
}

TEST(ResolveElementMasks, NothingOutsideTheRotatedLayer) {
  // A mask covering its whole layer, the layer turned by 30 degrees about the canvas centre.
  const float deg = 30, rad = deg * 3.14159265f / 180;
  auto m = resolve(R"([{"id":"r","type":"rectangle","params":{"width":1,"height":1}}])",
                   layer(60, 60, 60, 30, deg), 120, 120);
  ASSERT_TRUE(m);
  int inside = 0;
  for (std::uint32_t y = 0; y < 120; ++y) {
    for (std::uint32_t x = 0; x < 120; ++x) {
      const float dx = x + 0.5f - 60, dy = y + 0.5f - 60;
      const float u = dx * std::cos(rad) + dy * std::sin(rad), v = dy * std::cos(rad) - dx * std::sin(rad);
      const bool in = std::fabs(u) < 29.9f && std::fabs(v) < 14.9f;
      const bool out = std::fabs(u) > 30.1f || std::fabs(v) > 15.1f;
      if (in) {
        EXPECT_EQ(alpha(*m, x, y), 255) << x << "," << y;
      }
      if (out) {
        const std::uint8_t* p = &m->pixels[(y * 120 + x) * 4];
        EXPECT_EQ(p[0] | p[1] | p[2] | p[3], 0) << x << "," << y;
      }
      inside += in;
    }
  }
  EXPECT_GT(inside, 1500);
}

TEST(ResolveElementMasks, HugeLayerIsEvaluatedWhereTheCanvasSamples) {
  // 40000 x 30000 local pixels would be 4.8 GB; the rectangle's right edge is placed on the
  // canvas centre, so the left half of the canvas is covered.
  const char* masks = R"([{"id":"r","type":"rectangle","params":{"centerX":-0.3}}])";
  std::optional<decltype(resolve(masks, kLayer, 64, 48))> m;
  const std::size_t touched =
      test_support::peak_resident_growth([&] { m.emplace(resolve(masks, layer(32, 24, 40000, 30000), 64, 48)); });
  ASSERT_TRUE(*m);
  for (std::uint32_t y : {0u, 47u}) EXPECT_EQ(covered(**m, y), std::make_pair(0, 31));
  // Counted in bytes and work, which a busy machine does not change: no layer-sized mask is
  // filled, and the huge layer costs about what a canvas-sized one does (best of three, with a
  // margin of ten times and a few clock ticks).
  EXPECT_LT(touched, std::size_t(64) << 20);
  const double huge = test_support::least_process_cpu_seconds([&] { (void)resolve(masks, layer(32, 24, 40000, 30000), 64, 48); });
  const double canvas = test_support::least_process_cpu_seconds([&] { (void)resolve(masks, layer(32, 24, 64, 48), 64, 48); });
  EXPECT_LT(huge, 10 * canvas + 0.05) << huge << " s against " << canvas << " s";
}

TEST(ResolveElementMasks, OnDemandPixelsEqualTheRasterisedBitmap) {
  // The same layer on a wide canvas (its bitmap fits: rasterised whole) and on a narrow one
  // (it does not: evaluated per sample). The narrow canvas is a crop of the wide one.
  const std::string shapes[] = {
      R"([{"id":"f","type":"freeform","params":{"closed":true,"rotation":17,"scale":1.3,"path":[
          {"x":-0.3,"y":-0.2,"outX":0.2,"outY":-0.3},{"x":0.35,"y":-0.1,"inX":0.1,"inY":-0.2},
          {"x":0.1,"y":0.4,"outX":-0.3},{"x":-0.2,"y":0.1,"inY":0.3}]}}])",
      R"([{"id":"e","type":"ellipse","params":{"rotation":33,"width":0.7,"centerY":0.1}}])",
      R"([{"id":"s","type":"split","params":{"rotation":-20,"feather":12}}])"};
  for (const auto& s : shapes) {
    auto wide = resolve(s, layer(100, 50, 150, 100, 11), 200, 100);
    auto narrow = resolve(s, layer(50, 50, 150, 100, 11), 100, 100);
    ASSERT_TRUE(wide && narrow);
    int differences = 0, covered_px = 0;
    for (std::uint32_t y = 0; y < 100; ++y)
      for (std::uint32_t x = 0; x < 100; ++x) {
        differences += alpha(*narrow, x, y) != alpha(*wide, x + 50, y);
        covered_px += alpha(*narrow, x, y) != 0;
      }
    EXPECT_EQ(differences, 0) << s;
    EXPECT_GT(covered_px, 500) << s;
  }
}

TEST(ResolveElementMasks, NonFiniteNumbersCoverNothingOddAndNeverFail) {
  // 1e300 becomes an infinite f32; a NaN placement comes from a caller's arithmetic.
  const float nan = std::nanf("");
  const std::string kinds[] = {
      R"([{"id":"r","type":"rectangle","params":{"rotation":1e300}}])",
      R"([{"id":"s","type":"split","params":{"rotation":1e300,"feather":4}}])",
      R"([{"id":"e","type":"ellipse","params":{"centerX":1e300}}])",
      R"([{"id":"f","type":"freeform","params":{"closed":true,"points":[{"x":1e300,"y":0},
          {"x":0.2,"y":-1e300},{"x":0.3,"y":0.3},{"x":-0.3,"y":0.2}]}}])"};
  for (const auto& k : kinds) {
    for (const LayerPlacement& p : {kLayer, layer(50, 25, 100, 50, nan), layer(nan, 25, 100, 50),
                                     layer(50, 25, nan, nan)}) {
      auto m = resolve(k, p);
      ASSERT_TRUE(m) << k;
      EXPECT_EQ(m->pixels.size(), 100u * 50 * 4);
    }
  }
  // A NaN rotation of the layer leaves every canvas pixel uncovered.
  auto m = resolve(R"([{"id":"r","type":"rectangle","params":{"width":1,"height":1}}])",
                   layer(50, 25, 100, 50, nan));
  EXPECT_EQ(covered(*m, 25), std::make_pair(-1, -1));
}

}  // namespace
}  // namespace render_resolve
