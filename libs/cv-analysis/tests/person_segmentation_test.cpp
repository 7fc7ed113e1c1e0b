/*
 * Checks how a background key colour is picked from the four corner pixels of a frame, and how the
 * result is written as JSON. Small synthetic frames pin the colour, tolerance and method together,
 * since the chosen rule decides all three.
 */
#include "cv-analysis/person_segmentation.h"

#include <gtest/gtest.h>

#include <vector>

using namespace cv_analysis;

namespace {
// A 3 x 2 frame whose corners hold the given colours (top-left, top-right, bottom-left,
// bottom-right) and whose other pixels are red, which no corner rule may see.
std::vector<std::uint8_t> corners(std::array<std::array<std::uint8_t, 3>, 4> c) {
  std::vector<std::uint8_t> px(3 * 2 * 4, 0);
  for (std::size_t i = 0; i < 6; ++i) px[i * 4] = 255;
  // Row-major pixel indices in a frame 3 wide: 0 and 2 end the top row, 3 and 5 the bottom one.
  const std::size_t at[4] = {0, 2, 3, 5};
  for (int k = 0; k < 4; ++k)
    for (int ch = 0; ch < 3; ++ch) px[at[k] * 4 + ch] = c[k][ch];
  return px;
}
}  // namespace

TEST(KeyBackground, CornerRules) {
  using C = std::array<std::uint8_t, 3>;
  // Neighbouring rows sit on either side of a rule's limit: green 95 on black is still a green
  // screen, green 90 is not.
  struct Case { C a, b; const char* color; double tol; const char* method; } cases[] = {
      {{0, 200, 0}, {0, 200, 0}, "#00FF00", 0.3, "green_screen"},
      {{100, 120, 100}, {100, 120, 100}, "#647864", 0.28, "corner_chroma"},
      {{255, 255, 255}, {255, 255, 255}, "#FFFFFF", 0.2, "white_wall"},
      {{201, 201, 200}, {201, 201, 200}, "#C9C9C8", 0.28, "corner_chroma"},
      {{0, 95, 0}, {0, 95, 0}, "#00FF00", 0.3, "green_screen"},
      {{0, 90, 0}, {0, 90, 0}, "#005A00", 0.28, "corner_chroma"},
      {{127, 127, 127}, {128, 128, 128}, "#808080", 0.28, "corner_chroma"},  // 127.5 rounds up
  };
  for (const auto& c : cases) {
    // Colour a fills the left corners and b the right, so a row with different colours tests the
    // averaging.
    auto k = detect_key_background(corners({c.a, c.b, c.a, c.b}), 3, 2);
    ASSERT_TRUE(k) << c.color;
    EXPECT_EQ(k->color, c.color);
    EXPECT_EQ(k->tolerance, c.tol);
    EXPECT_EQ(key_method_name(k->method), c.method);
  }
  // One pixel is all four corners.
  std::vector<std::uint8_t> one = {10, 20, 30, 255};
  EXPECT_EQ(detect_key_background(one, 1, 1)->color, "#0A141E");
}

TEST(KeyBackground, UnusableFramesAndWriter) {
  // One byte short of a full 3 x 2 RGBA frame.
  std::vector<std::uint8_t> px(3 * 2 * 4 - 1, 0);
  EXPECT_FALSE(detect_key_background(px, 3, 2));
  EXPECT_FALSE(detect_key_background(px, 0, 2));
  EXPECT_FALSE(detect_key_background(px, 3, 0));
  EXPECT_EQ(write_key_background(std::nullopt), "null");
  EXPECT_EQ(write_key_background(KeyBackground{"#00FF00", 0.3, KeyMethod::GreenScreen}),
            R"({"color":"#00FF00","tolerance":0.3,"method":"green_screen"})");
}
