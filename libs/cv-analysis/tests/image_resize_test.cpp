#include "cv-analysis/image_resize.h"

#include <gtest/gtest.h>

#include "cv-analysis/scene_detection.h"

namespace cv_analysis {
namespace {

TEST(FitLongerSide, Table) {
  struct C {
    std::uint32_t w, h, want_w, want_h;
  };
  const C cases[] = {
      {1920, 1080, 320, 180}, {300, 200, 300, 200}, {1080, 1920, 180, 320}, {640, 1, 320, 1},
      {4000, 1, 320, 1},  // 0.08 rounds to 0 and is raised to 1
      {330, 165, 320, 160}, {0, 500, 0, 500},
  };
  for (const auto& c : cases) {
    auto s = fit_longer_side(c.w, c.h, 320);
    EXPECT_EQ(s.width, c.want_w) << c.w << "x" << c.h;
    EXPECT_EQ(s.height, c.want_h) << c.w << "x" << c.h;
  }
}

TEST(ResizeTriangle, EveryPixelContributes) {
  // A 1920 × 1080 frame of fine vertical stripes (one red column in six): a sampler that reads
  // only a few source pixels per output pixel sees either all red or no red; the triangle filter
  // averages the whole footprint.
  const std::uint32_t w = 1920, h = 1080;
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4, 0);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; x += 6) px[(static_cast<std::size_t>(y) * w + x) * 4] = 240;
  auto out = resize_triangle(px, w, h, 320, 180);
  ASSERT_EQ(out.size(), 320u * 180 * 4);
  // Away from the borders (where the footprint is cut short) each output pixel is the mean.
  for (std::size_t y = 0; y < 180; ++y)
    for (std::size_t x = 1; x + 1 < 320; ++x) {
      ASSERT_NEAR(out[(y * 320 + x) * 4], 40, 1) << x << "," << y;
      ASSERT_EQ(out[(y * 320 + x) * 4 + 1], 0);
    }
  // A flat colour stays that colour exactly.
  std::vector<std::uint8_t> flat(static_cast<std::size_t>(300) * 200 * 4, 77);
  auto f = resize_triangle(flat, 300, 200, 150, 100);
  for (auto v : f) ASSERT_EQ(v, 77);
  EXPECT_TRUE(resize_triangle(flat, 300, 200, 0, 100).empty());
}

}  // namespace
}  // namespace cv_analysis
