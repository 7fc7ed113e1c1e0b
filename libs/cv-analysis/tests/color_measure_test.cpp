#include "cv-analysis/color_measure.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
using cv_analysis::measure_frame_color;

std::vector<std::uint8_t> frame(std::uint32_t n, auto pixel) {
  std::vector<std::uint8_t> out;
  for (std::uint32_t i = 0; i < n; ++i) {
    auto [r, g, b, a] = pixel(i);
    out.insert(out.end(), {r, g, b, a});
  }
  return out;
}
using Px = std::array<std::uint8_t, 4>;

TEST(ColorMeasure, PercentilesIgnoreAFewStrayPixels) {
  // A grey ramp from 64 to 191 over 1000 pixels, with 2 pure black and 2 pure white pixels.
  auto rgba = frame(1004, [](std::uint32_t i) -> Px {
    if (i < 2) return {0, 0, 0, 255};
    if (i < 4) return {255, 255, 255, 255};
    const auto v = static_cast<std::uint8_t>(64 + (i - 4) * 128 / 1000);
    return {v, v, v, 255};
  });
  auto m = measure_frame_color(rgba, 1004, 1);
  ASSERT_TRUE(m);
  EXPECT_NEAR(m->black, 64 / 255.0, 0.01);
  EXPECT_NEAR(m->white, 191 / 255.0, 0.01);
  EXPECT_NEAR(m->mean_r, m->mean_g, 1e-12);
  EXPECT_NEAR(m->mean_g, m->mean_b, 1e-12);
}

TEST(ColorMeasure, MeanIsLinearLightAndSkipsTransparentPixels) {
  // Half the pixels sRGB 255 red, half black: the linear mean of red is one half, not the
  // half of the encoded value. Transparent green pixels count for nothing.
  auto rgba = frame(300, [](std::uint32_t i) -> Px {
    if (i >= 200) return {0, 255, 0, 0};
    return i % 2 ? Px{255, 0, 0, 255} : Px{0, 0, 0, 255};
  });
  auto m = measure_frame_color(rgba, 300, 1);
  ASSERT_TRUE(m);
  EXPECT_NEAR(m->mean_r, 0.5, 1e-9);
  EXPECT_EQ(m->mean_g, 0.0);
  EXPECT_EQ(m->black, 0.0);

  EXPECT_FALSE(measure_frame_color(rgba, 0, 1));
  EXPECT_FALSE(measure_frame_color(rgba, 301, 1));
  EXPECT_FALSE(measure_frame_color(frame(4, [](std::uint32_t) -> Px { return {9, 9, 9, 0}; }), 2, 2));
  EXPECT_EQ(cv_analysis::write_color_measure(std::nullopt), "null");
}

}  // namespace
