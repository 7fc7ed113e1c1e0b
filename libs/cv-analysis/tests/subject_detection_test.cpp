#include "cv-analysis/subject_detection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace cv_analysis;

namespace {

struct Frame {
  std::uint32_t w, h;
  std::vector<std::uint8_t> px;
  Frame(std::uint32_t w_, std::uint32_t h_, std::uint8_t grey = 100) : w(w_), h(h_), px(std::size_t(w_) * h_ * 4, grey) {}
  void set(std::uint32_t x, std::uint32_t y, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    auto* p = &px[(std::size_t(y) * w + x) * 4];
    p[0] = r, p[1] = g, p[2] = b;
  }
  // A checker of bright and dark pixels over columns [x0, x1) and rows [y0, y1).
  void detail(std::uint32_t x0, std::uint32_t x1, std::uint32_t y0, std::uint32_t y1) {
    for (std::uint32_t y = y0; y < y1; ++y)
      for (std::uint32_t x = x0; x < x1; ++x) {
        const std::uint8_t v = (x + y) % 2 ? 250 : 0;
        set(x, y, v, v, v);
      }
  }
};

}  // namespace

TEST(SubjectCrop, WorkedExampleFromACentredCentroid) {
  const CropRect box = subject_box(0.5, 0.5);
  EXPECT_EQ(box.x, 0.29000000000000004);
  EXPECT_EQ(box.y, 0.12666666666666671);
  EXPECT_EQ(box.w, 0.42);
  EXPECT_EQ(box.h, 0.7466666666666666);
  const CropRect c = crop_to_aspect(box, "9:16");
  EXPECT_EQ(c.x, 0.248);
  EXPECT_EQ(c.y, 0.05199999999999999);
  EXPECT_EQ(c.w, 0.504);
  EXPECT_EQ(c.h, 0.896);
  // The same numbers from real pixels whose detail is symmetric about the centre.
  Frame f(320, 180);
  f.detail(150, 171, 80, 101);
  auto r = infer_subject_crop(f.px, f.w, f.h, 1, "9:16");
  ASSERT_TRUE(r);
  EXPECT_NEAR(r->x, 0.248, 0.02);
  EXPECT_NEAR(r->y, 0.052, 0.02);
  EXPECT_EQ(r->w, 0.504);
}

TEST(SubjectCrop, DetailAtBothEdgesSpansTheWidth) {
  Frame left(320, 180), right(320, 180);
  left.detail(1, 12, 1, 179);
  right.detail(308, 319, 1, 179);
  std::vector<std::uint8_t> both = left.px;
  both.insert(both.end(), right.px.begin(), right.px.end());
  auto r = infer_subject_crop(both, 320, 180, 2, "9:16");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (CropRect{0.21875, 0, 0.5625, 1}));

  // Detail in the top-left corner only pins that frame's box at the origin.
  Frame corner(320, 180);
  corner.detail(1, 20, 1, 20);
  auto b = subject_centroid(corner.px, corner.w, corner.h);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->x, 0);
  EXPECT_EQ(b->y, 0);
}

TEST(SubjectCrop, NoSubjectGivesNone) {
  Frame flat(64, 64), thin(64, 2), big(40, 40);
  thin.detail(0, 64, 0, 2);
  big.detail(0, 40, 0, 40);
  EXPECT_FALSE(subject_centroid(flat.px, 64, 64));
  EXPECT_FALSE(subject_centroid(thin.px, 64, 2));
  EXPECT_FALSE(infer_subject_crop(flat.px, 64, 64, 1, "9:16"));
  std::vector<std::uint8_t> two_flat = flat.px;
  two_flat.insert(two_flat.end(), flat.px.begin(), flat.px.end());
  EXPECT_FALSE(infer_subject_crop(two_flat, 64, 64, 2, "9:16"));
  // Too few bytes, no frames and zero sizes are none, never a read past the end.
  EXPECT_FALSE(infer_subject_crop(std::span(big.px).first(big.px.size() - 1), 40, 40, 1, "9:16"));
  EXPECT_FALSE(infer_subject_crop(big.px, 40, 40, 2, "9:16"));
  EXPECT_FALSE(infer_subject_crop(big.px, 40, 40, 0, "9:16"));
  EXPECT_FALSE(infer_subject_crop(big.px, 0, 40, 1, "9:16"));
  EXPECT_FALSE(subject_centroid(std::span(big.px).first(100), 40, 40));
}

TEST(SubjectCrop, SkinDetailPullsTheCentroid) {
  // Stripes of equal luma steps at 0.15 and 0.85 of the width: skin-toned or neutral grey.
  auto centre = [](bool left_skin) {
    Frame f(200, 40, 0);
    for (std::uint32_t y = 1; y < 39; ++y)
      for (std::uint32_t x = 1; x < 199; ++x) {
        const bool left = x >= 20 && x < 40, right = x >= 160 && x < 180;
        if (!((x + y) % 2) || !(left || right)) continue;
        if (left && left_skin) f.set(x, y, 200, 150, 120);  // luma 161.53
        else f.set(x, y, 162, 161, 162);                     // luma 161.41, not skin
      }
    auto b = subject_centroid(f.px, f.w, f.h);
    return b ? b->x + b->w / 2 : -1;
  };
  EXPECT_NEAR(centre(false), 0.5, 0.005);
  // Half the energy (the bright pixels) weighs 1.35: (1.175 x 0.15 + 0.85) / 2.175.
  EXPECT_NEAR(centre(true), 0.4719, 0.003);
}

TEST(SubjectCrop, AspectTexts) {
  const double d = 9.0 / 16.0;
  struct Case { const char* text; double ratio; } cases[] = {
      {"9:16", d}, {"16:9", 16.0 / 9.0}, {"4:5:7", 0.8}, {"9:x:16", d}, {"1:1", 1}, {"+4:5", 0.8},
      {"1e1:2E+1", 0.5}, {".5:1.", 0.5},
      // Fall back to 9:16.
      {"0:0", d}, {"9", d}, {"abc", d}, {"", d}, {"9:0", d}, {" 9:16", 9.0 / 16.0}, {"nan:1", d},
      {"inf:inf", d}, {"-9:16", d}, {"0:16", d}, {"inf:1", d}, {"INFINITY:1", d}, {"1e400:1", d},
      {"0x10:1", d}, {"nan(1):1", d}, {"1,5:1", d},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_aspect_ratio(c.text), c.ratio) << c.text;
  // " 9" is not a number, so " 9:16" reads only 16: too few numbers, the default.

  const CropRect box = subject_box(0.5, 0.5);
  const CropRect wide = crop_to_aspect(box, "16:9");
  EXPECT_EQ(wide.w, 0.504);
  EXPECT_NEAR(wide.h, 0.2835, 1e-12);
  for (const char* odd : {"nan:1", "inf:inf", "-9:16", "0:16", "inf:1"}) {
    const CropRect r = crop_to_aspect(box, odd);
    EXPECT_EQ(r, crop_to_aspect(box, "9:16")) << odd;
  }
}

TEST(SubjectCrop, Writer) {
  EXPECT_EQ(write_crop_rect(std::nullopt), "null");
  EXPECT_EQ(write_crop_rect(CropRect{0.21875, 0, 0.5625, 1}), R"({"x":0.21875,"y":0.0,"w":0.5625,"h":1.0})");
}
