// Layer placement: the corner-pin homography and its inverse, skew corners, the uniform block.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "compositor-records/placement.h"

namespace compositor {
namespace {

// Maps a frame pixel through the inverse rows into unit-square coordinates.
std::array<double, 2> to_unit(const std::array<float, 9>& m, double x, double y) {
  // The nine values are three rows of three, row by row. The last row gives the divisor w, which
  // brings the point back from homogeneous coordinates; without the division only affine quads
  // would map correctly.
  double w = m[6] * x + m[7] * y + m[8];
  return {(m[0] * x + m[1] * y + m[2]) / w, (m[3] * x + m[4] * y + m[5]) / w};
}

TEST(InverseHomography, MapsEachCornerBackToItsUnitSquareCorner) {
  // Corners run in reading order: top left, top right, bottom left, bottom right, not around the
  // outline. The mirrored quad swaps left and right within each row, so its inverse has to turn x
  // around as well as scale it.
  const std::vector<Corners> quads = {
      {{{0, 0}, {64, 0}, {0, 36}, {64, 36}}},          // the frame (affine)
      {{{10, 5}, {50, 8}, {4, 30}, {60, 34}}},         // a general quad
      {{{64, 0}, {0, 0}, {64, 36}, {0, 36}}},          // mirrored
      {{{10, 10}, {40, 10}, {20, 30}, {50, 30}}},      // a parallelogram
  };
  // Entry i is the unit-square point that corner i of a quad must land on, so this table and the
  // quads have to keep the same corner order.
  const double unit[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  for (const auto& q : quads) {
    auto inv = inverse_homography(q);
    ASSERT_TRUE(inv.has_value());
    for (int i = 0; i < 4; ++i) {
      auto uv = to_unit(*inv, q[i][0], q[i][1]);
      EXPECT_NEAR(uv[0], unit[i][0], 1e-5);
      EXPECT_NEAR(uv[1], unit[i][1], 1e-5);
    }
  }
}

// The fourth corner equals second plus third minus first: (40 + 20 - 10, 10 + 30 - 10) = (50, 30).
// That equality is what makes the quad a parallelogram and its mapping affine.
TEST(InverseHomography, ParallelogramTakesTheAffineBranchWithoutProjectiveTerms) {
  auto inv = inverse_homography({{{10, 10}, {40, 10}, {20, 30}, {50, 30}}});
  ASSERT_TRUE(inv.has_value());
  // Exact comparison on purpose: the affine case must yield true zeros, not small rounding
  // residue.
  EXPECT_EQ((*inv)[6], 0.0f);
  EXPECT_EQ((*inv)[7], 0.0f);
  EXPECT_FLOAT_EQ((*inv)[8], 1.0f);
  // The same picture as a general quad close to it: a sliver of perspective changes little.
  auto general = inverse_homography({{{10, 10}, {40, 10}, {20, 30}, {50, 30.001f}}});
  ASSERT_TRUE(general.has_value());
  // The probe (30, 20) is the middle of the parallelogram. From (10, 10) it lies half of the side
  // edge (10, 20) plus half of the top edge (30, 0) away, so it maps to about (0.5, 0.5) through
  // either matrix.
  auto a = to_unit(*inv, 30, 20), b = to_unit(*general, 30, 20);
  EXPECT_NEAR(a[0], b[0], 1e-4);
  EXPECT_NEAR(a[1], b[1], 1e-4);
}

TEST(InverseHomography, DegenerateCornersHaveNoInverse) {
  // Four equal points span no area, so no matrix can map them back.
  EXPECT_FALSE(inverse_homography({{{5, 5}, {5, 5}, {5, 5}, {5, 5}}}).has_value());
  // Three corners on a line (the fourth too): determinant 0.
  EXPECT_FALSE(inverse_homography({{{0, 0}, {1, 1}, {2, 2}, {3, 3}}}).has_value());
  // Tiny but non-zero: the determinant of a 1e-7-pixel square is below 1e-12.
  EXPECT_FALSE(inverse_homography({{{0, 0}, {1e-7f, 0}, {0, 1e-7f}, {1e-7f, 1e-7f}}}).has_value());
  // The counterpart of the case above: sides of 1e-3 give an area of about 1e-6, well over 1e-12,
  // whereas sides of 1e-7 give about 1e-14. The cut-off must not reject quads that are merely
  // small.
  EXPECT_TRUE(inverse_homography({{{0, 0}, {1e-3f, 0}, {0, 1e-3f}, {1e-3f, 1e-3f}}}).has_value());
}

// One layer is changed step by step, so the pinned stages still carry the rotation and flip set at
// the start.
TEST(LayerUniformsFill, PlainPinnedSkewedAndFallback) {
  TexturedLayer l;
  l.center_x = 32;
  l.center_y = 18;
  l.width = 20;
  l.height = 10;
  l.rotation_degrees = 90;
  l.opacity = .5f;
  l.flip_y = true;
  auto u = layer_uniforms(l, 64, 36);
  EXPECT_EQ(u.resolution[0], 64.f);
  EXPECT_EQ(u.size[1], 10.f);
  // Degrees become radians in the block: 90 times pi / 180 is about 1.5708.
  EXPECT_FLOAT_EQ(u.rotation_radians, 90 * 0.017453292f);
  EXPECT_EQ(u.flip_x, 0.f);
  EXPECT_EQ(u.flip_y, 1.f);
  // Without a pin or a skew the flag stays 0 and the matrix rows stay zero.
  EXPECT_EQ(u.use_homography, 0.f);
  EXPECT_EQ(u.h_inv2[2], 0.f);

  // Pin corners are fractions of the frame, not pixels. These four are the frame's own corners,
  // which become (0, 0) to (64, 36), so the inverse only scales x by 1/64 and y by 1/36.
  l.corner_pin = CornerPin{{{0, 0}, {1, 0}, {0, 1}, {1, 1}}};
  u = layer_uniforms(l, 64, 36);
  EXPECT_EQ(u.use_homography, 1.f);
  EXPECT_FLOAT_EQ(u.h_inv0[0], 1.f / 64);
  EXPECT_FLOAT_EQ(u.h_inv1[1], 1.f / 36);
  // Each matrix row takes a slot of four floats, and the fourth is filled with zero.
  EXPECT_EQ(u.h_inv0[3], 0.f);

  // All four corners fall on the pixel (32, 18), so there is no inverse. The block then looks as
  // it does for an unpinned layer: flag 0 and zero rows, instead of a half-filled matrix.
  l.corner_pin = CornerPin{{{.5f, .5f}, {.5f, .5f}, {.5f, .5f}, {.5f, .5f}}};
  u = layer_uniforms(l, 64, 36);
  EXPECT_EQ(u.use_homography, 0.f);
  EXPECT_EQ(u.h_inv0[0], 0.f);
}

TEST(PlacesTextureAsIs, OnlyAnExactCopyOfAFrameSizedTexture) {
  // The baseline layer spans exactly 0 to 64 by 0 to 36. Each case starts from a new copy and
  // makes at most one departure from it, so a failure points to a single condition.
  auto full = [] {
    TexturedLayer l;
    l.center_x = 32, l.center_y = 18, l.width = 64, l.height = 36;
    return l;
  };
  struct Case {
    const char* what;
    std::function<void(TexturedLayer&)> change;
    std::uint32_t tw = 64, th = 36;
    bool as_is;
  };
  // Some refused cases still cover the whole frame: the half turn reverses the pixels, and a pin
  // to the frame's own corners is refused just for being a pin. NaN compares unequal to
  // everything, so the angle has to be tested for being zero, not for being out of range.
  const Case cases[] = {
      {"centred at its own size", [](TexturedLayer&) {}, 64, 36, true},
      {"a texture of another size is resampled", [](TexturedLayer&) {}, 128, 72, false},
      {"moved by half a pixel", [](TexturedLayer& l) { l.center_x += 0.5f; }, 64, 36, false},
      {"scaled", [](TexturedLayer& l) { l.width = 63; }, 64, 36, false},
      {"rotated", [](TexturedLayer& l) { l.rotation_degrees = 180; }, 64, 36, false},
      {"skewed", [](TexturedLayer& l) { l.skew_y_degrees = 1; }, 64, 36, false},
      {"flipped", [](TexturedLayer& l) { l.flip_x = true; }, 64, 36, false},
      {"pinned to the frame's own corners", [](TexturedLayer& l) { l.corner_pin = CornerPin{{{0, 0}, {1, 0}, {0, 1}, {1, 1}}}; }, 64, 36, false},
      {"half transparent", [](TexturedLayer& l) { l.opacity = 0.5f; }, 64, 36, false},
      {"a NaN angle", [](TexturedLayer& l) { l.rotation_degrees = std::nanf(""); }, 64, 36, false},
  };
  for (const auto& c : cases) {
    TexturedLayer l = full();
    c.change(l);
    EXPECT_EQ(places_texture_as_is(l, c.tw, c.th, 64, 36), c.as_is) << c.what;
  }
}

TEST(PlacesUpright, UnturnedAndAtLeastHalfTheTexturesSize) {
  struct Case {
    const char* what;
    std::function<void(TexturedLayer&)> change;
    std::uint32_t tw = 64, th = 36;
    bool upright;
  };
  // The size limit holds for each axis by itself. Drawing 128 texels over 64 pixels is exactly one
  // half and passes; 160 over 64 is 0.4 and fails, although the height is drawn one to one.
  const Case cases[] = {
      {"at its own size", [](TexturedLayer&) {}, 64, 36, true},
      {"half the texture's size: one fetch of four texels", [](TexturedLayer&) {}, 128, 72, true},
      {"under half the texture's size takes a grid of fetches", [](TexturedLayer&) {}, 160, 36, false},
      {"enlarged, moved, flipped and translucent", [](TexturedLayer& l) {
         // A fractional position, a flip and opacity are all accepted here, unlike for an exact
         // copy, since none of them turns the layer's axes. Going from 16 by 9 to 64 by 36
         // enlarges it four times.
         l.center_x += 0.3f, l.flip_y = true, l.opacity = 0.4f;
       }, 16, 9, true},
      {"mirrored by a negative size", [](TexturedLayer& l) { l.width = -64; }, 64, 36, true},
      {"rotated", [](TexturedLayer& l) { l.rotation_degrees = 90; }, 64, 36, false},
      {"skewed", [](TexturedLayer& l) { l.skew_x_degrees = 2; }, 64, 36, false},
      {"pinned", [](TexturedLayer& l) { l.corner_pin = CornerPin{{{0, 0}, {1, 0}, {0, 1}, {1, 1}}}; }, 64, 36, false},
      {"a NaN angle", [](TexturedLayer& l) { l.rotation_degrees = std::nanf(""); }, 64, 36, false},
      {"no size", [](TexturedLayer& l) { l.height = 0; }, 64, 36, false},
      {"an infinite size", [](TexturedLayer& l) { l.width = INFINITY; }, 64, 36, false},
  };
  for (const auto& c : cases) {
    TexturedLayer l;
    l.center_x = 32, l.center_y = 18, l.width = 64, l.height = 36;
    c.change(l);
    // No frame size is passed: the answer depends on the layer and its texture alone.
    EXPECT_EQ(places_upright(l, c.tw, c.th), c.upright) << c.what;
  }
}

TEST(LayerCorners, SkewShearsAroundTheCentre) {
  TexturedLayer l;
  l.center_x = 8;
  l.center_y = 8;
  l.width = 8;
  l.height = 8;
  l.skew_x_degrees = 45;
  // The unskewed square runs from 4 to 12 on both axes. The tangent of 45 degrees is 1, so a point
  // moves sideways by its vertical distance from the centre: the top edge, 4 above, goes from
  // 4..12 to 0..8, and the bottom edge to 8..16. Heights stay at 4 and 12.
  auto c = layer_corners(l, 16, 16);
  ASSERT_TRUE(c.has_value());
  // Top edge moves left by half the height, bottom edge right.
  EXPECT_NEAR((*c)[0][0], 0, 1e-5);
  EXPECT_NEAR((*c)[1][0], 8, 1e-5);
  EXPECT_NEAR((*c)[2][0], 8, 1e-5);
  EXPECT_NEAR((*c)[3][0], 16, 1e-5);
  EXPECT_NEAR((*c)[0][1], 4, 1e-5);
  EXPECT_NEAR((*c)[3][1], 12, 1e-5);

  // NaN is not equal to zero, so it counts as a skew and corners are still returned. Only a skew
  // of exactly zero, with no pin, yields none.
  l.skew_x_degrees = std::nanf("");
  EXPECT_TRUE(layer_corners(l, 16, 16).has_value());
  l.skew_x_degrees = 0;
  EXPECT_FALSE(layer_corners(l, 16, 16).has_value());
}

TEST(LayerArea, BoundsTheQuadWidenedByAPixelAndClippedToTheFrame) {
  auto plain = [](float cx, float cy, float w, float h, float degrees) {
    TexturedLayer l;
    l.center_x = cx;
    l.center_y = cy;
    l.width = w;
    l.height = h;
    l.rotation_degrees = degrees;
    return l;
  };
  // Takes corners in pixels of the 64 by 36 frame and divides them into the fractions a pin
  // stores, so that the expected areas can be checked by eye.
  auto pinned = [](Corners c) {
    TexturedLayer l = {};
    // The optional must hold a value before its elements are written through the dereference
    // below.
    l.corner_pin = std::array<std::array<float, 2>, 4>{};
    for (int i = 0; i < 4; ++i) (*l.corner_pin)[i] = {c[i][0] / 64, c[i][1] / 36};
    return l;
  };
  const float nan = std::nanf("");
  struct Case {
    const char* what;
    TexturedLayer layer;
    PixelArea area;
  };
  // For the case at 20.5, the layer spans x 16 to 25 and y 8 to 12; one more pixel on each side
  // gives 15 to 26 and 7 to 13, hence {15, 7, 11, 6}. A layer wholly outside gives an empty area,
  // while a NaN position or a folded pin gives the whole frame, because no bound can be relied on
  // there.
  const Case cases[] = {
      {"whole frame", plain(32, 18, 64, 36, 0), {0, 0, 64, 36}},
      {"inside, fractional edges", plain(20.5f, 10, 9, 4, 0), {15, 7, 11, 6}},
      {"a quarter turn swaps the extents", plain(32, 18, 20, 4, 90), {29, 7, 6, 22}},
      {"partly outside", plain(0, 0, 10, 10, 0), {0, 0, 6, 6}},
      {"outside the frame", plain(-50, 10, 10, 10, 0), {}},
      {"not finite", plain(nan, 10, 10, 10, 0), {0, 0, 64, 36}},
      {"a perspective pin", pinned({{{10, 5}, {50, 8}, {4, 30}, {60, 34}}}), {3, 4, 58, 31}},
      {"a pin folded over itself", pinned({{{10, 5}, {50, 30}, {4, 30}, {60, 5}}}), {0, 0, 64, 36}},
  };
  for (const auto& c : cases) {
    const PixelArea a = layer_area(c.layer, 64, 36);
    EXPECT_EQ(a, c.area) << c.what << ": " << a.x << "," << a.y << " " << a.width << "x" << a.height;
  }
}

}  // namespace
}  // namespace compositor
