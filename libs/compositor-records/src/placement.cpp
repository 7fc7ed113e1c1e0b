/*
 * Works out where a textured layer lands in the frame. layer_corners() gives explicit corners for
 * pinned or skewed layers, inverse_homography() turns them into a map from frame pixels back to
 * the layer, and layer_uniforms() packs that with the plain placement values. layer_area() bounds
 * the pixels the layer can touch, going through the same uniforms so that both agree on which
 * placement is in use. The two places_ functions recognise simple placements.
 */
#include "compositor-records/placement.h"

#include <algorithm>
#include <cmath>

namespace compositor {

namespace {
constexpr float kDegToRad = 0.017453292f;
}

// First builds the matrix that takes the unit square to the corners, in the order TL, TR, BL, BR,
// then inverts it. The result is row by row; after applying it, divide by the third component.
// Corners (0,0), (2,0), (0,1), (2,1) give a diagonal of 0.5, 1, 1, so pixel (1, 0.5) maps to (0.5,
// 0.5). Returns nothing when the corners enclose no usable area.
std::optional<std::array<float, 9>> inverse_homography(const Corners& p) {
  const float x0 = p[0][0], y0 = p[0][1], x1 = p[1][0], y1 = p[1][1];
  const float x2 = p[2][0], y2 = p[2][1], x3 = p[3][0], y3 = p[3][1];
  const float sx = x0 - x1 + x3 - x2;
  const float sy = y0 - y1 + y3 - y2;
  float a, b, c, d, e, f, g = 0.0f, h = 0.0f;
  auto affine = [&] {
    a = x1 - x0;
    b = x2 - x0;
    c = x0;
    d = y1 - y0;
    e = y2 - y0;
    f = y0;
    g = h = 0.0f;
  };
  // Both sums vanish for a parallelogram, where no perspective terms are needed and the fourth
  // corner follows from the other three.
  if (std::fabs(sx) < 1.1920929e-7f && std::fabs(sy) < 1.1920929e-7f) {
    affine();
  } else {
    const float dx1 = x1 - x3, dx2 = x2 - x3, dy1 = y1 - y3, dy2 = y2 - y3;
    const float den = dx1 * dy2 - dx2 * dy1;
    // Zero when BR lies on the line through TR and BL, which would divide by zero below. The
    // affine map used instead ignores BR.
    if (std::fabs(den) < 1e-12f) {
      affine();
    } else {
      // Solves the perspective terms so that (1,1) lands on BR. With corners (0,0), (4,0), (0,4),
      // (3,3), den is -8 and g and h are both 0.5; a and e become 6, and (1,1) goes to 6 / 2 = 3
      // on each axis.
      g = (sx * dy2 - dx2 * sy) / den;
      h = (dx1 * sy - sx * dy1) / den;
      a = x1 - x0 + g * x1;
      b = x2 - x0 + h * x2;
      c = x0;
      d = y1 - y0 + g * y1;
      e = y2 - y0 + h * y2;
      f = y0;
    }
  }
  // The inversion runs in double because the products of pixel coordinates nearly cancel for thin
  // shapes.
  const double A = a, B = b, C = c, D = d, E = e, F = f, G = g, H = h, I = 1.0;
  const double det = A * (E * I - F * H) - B * (D * I - F * G) + C * (D * H - E * G);
  if (std::fabs(det) < 1e-12) return std::nullopt;
  const double adj[9] = {E * I - F * H, C * H - B * I, B * F - C * E,
                         F * G - D * I, A * I - C * G, C * D - A * F,
                         D * H - E * G, B * G - A * H, A * E - B * D};
  std::array<float, 9> out{};
  for (int i = 0; i < 9; ++i) out[i] = static_cast<float>(adj[i] / det);
  return out;
}

// A corner pin wins over every other placement field and is given in fractions of the frame, so
// 0.5 on a 1920-wide frame is pixel 960. Nothing is returned for a layer that is merely moved,
// scaled or rotated.
std::optional<Corners> layer_corners(const TexturedLayer& l, std::uint32_t fw, std::uint32_t fh) {
  if (l.corner_pin) {
    Corners c{};
    for (int i = 0; i < 4; ++i) {
      c[i][0] = (*l.corner_pin)[i][0] * static_cast<float>(fw);
      c[i][1] = (*l.corner_pin)[i][1] * static_cast<float>(fh);
    }
    return c;
  }
  // A NaN angle compares unequal to 0 and so counts as a skew.
  if (!(l.skew_x_degrees == 0.0f) || !(l.skew_y_degrees == 0.0f)) {
    const float tx = std::tan(l.skew_x_degrees * kDegToRad);
    const float ty = std::tan(l.skew_y_degrees * kDegToRad);
    const float hw = l.width / 2, hh = l.height / 2;
    const float r = l.rotation_degrees * kDegToRad;
    const float cr = std::cos(r), sr = std::sin(r);
    const float local[4][2] = {{-hw, -hh}, {hw, -hh}, {-hw, hh}, {hw, hh}};
    Corners c{};
    for (int i = 0; i < 4; ++i) {
      const float X = local[i][0], Y = local[i][1];
      // Both lines read the unskewed X and Y, so the two skews act at once; rotation and the move
      // to the centre follow. At 200x100 with an x skew of 45 degrees, the top-left x goes from
      // -100 to -150.
      const float xs = X + tx * Y, ys = Y + ty * X;
      c[i][0] = l.center_x + cr * xs - sr * ys;
      c[i][1] = l.center_y + sr * xs + cr * ys;
    }
    return c;
  }
  return std::nullopt;
}

LayerUniforms layer_uniforms(const TexturedLayer& l, std::uint32_t fw, std::uint32_t fh) {
  LayerUniforms u{};
  u.resolution[0] = static_cast<float>(fw);
  u.resolution[1] = static_cast<float>(fh);
  u.center[0] = l.center_x;
  u.center[1] = l.center_y;
  u.size[0] = l.width;
  u.size[1] = l.height;
  u.rotation_radians = l.rotation_degrees * kDegToRad;
  u.opacity = l.opacity;
  u.flip_x = l.flip_x ? 1.0f : 0.0f;
  u.flip_y = l.flip_y ? 1.0f : 0.0f;
  // If the corners cannot be inverted, use_homography stays 0 and the centre, size and rotation
  // set above remain in force.
  if (auto corners = layer_corners(l, fw, fh)) {
    if (auto inv = inverse_homography(*corners)) {
      u.use_homography = 1.0f;
      for (int i = 0; i < 3; ++i) {
        u.h_inv0[i] = (*inv)[i];
        u.h_inv1[i] = (*inv)[3 + i];
        u.h_inv2[i] = (*inv)[6 + i];
      }
    }
  }
  return u;
}

// All comparisons are exact, so a rotation of 360 degrees or a centre off by a fraction of a pixel
// already fails.
bool places_texture_as_is(const TexturedLayer& l, std::uint32_t tw, std::uint32_t th, std::uint32_t fw,
                          std::uint32_t fh) {
  const float w = static_cast<float>(fw), h = static_cast<float>(fh);
  return tw == fw && th == fh && !l.corner_pin && l.rotation_degrees == 0.0f && l.skew_x_degrees == 0.0f &&
         l.skew_y_degrees == 0.0f && !l.flip_x && !l.flip_y && l.opacity == 1.0f && l.width == w &&
         l.height == h && l.center_x == w / 2 && l.center_y == h / 2;
}

// Flips and opacity do not matter here. Each axis may squeeze at most two texels into a frame
// pixel: 1920 texels over 1000 pixels is 1.92 and passes, over 900 it is 2.13 and fails.
bool places_upright(const TexturedLayer& l, std::uint32_t tw, std::uint32_t th) {
  if (l.corner_pin || l.rotation_degrees != 0.0f || l.skew_x_degrees != 0.0f || l.skew_y_degrees != 0.0f) return false;
  // The texels one frame pixel spans along an axis, formed as the placement shader forms it.
  auto one_fetch = [](float size, std::uint32_t texels) {
    if (!std::isfinite(size) || size == 0.0f) return false;
    return std::max(std::fabs(1.0f / size), 1e-6f) * static_cast<float>(texels) <= 2.0f;
  };
  return one_fetch(l.width, tw) && one_fetch(l.height, th);
}

namespace {

// Corners in the order TL, TR, BR, BL turn the same way at every corner.
bool convex(const Corners& c) {
  const int order[4] = {0, 1, 3, 2};
  int sign = 0;
  for (int i = 0; i < 4; ++i) {
    const auto& a = c[order[i]];
    const auto& b = c[order[(i + 1) % 4]];
    const auto& n = c[order[(i + 2) % 4]];
    const float cross = (b[0] - a[0]) * (n[1] - b[1]) - (b[1] - a[1]) * (n[0] - b[0]);
    const int s = cross > 0 ? 1 : (cross < 0 ? -1 : 0);
    // Three corners in line have no turn and are skipped; if that holds for all four, the shape is
    // rejected at the end. Either turning direction is accepted, so mirrored shapes pass.
    if (s == 0) continue;
    if (sign != 0 && s != sign) return false;
    sign = s;
  }
  return sign != 0;
}

}  // namespace

// The corner bounds are trusted just for convex shapes with finite corners; otherwise the whole
// frame is returned, which is larger but misses nothing.
PixelArea layer_area(const TexturedLayer& l, std::uint32_t fw, std::uint32_t fh) {
  const PixelArea whole{0, 0, fw, fh};
  Corners c{};
  const LayerUniforms u = layer_uniforms(l, fw, fh);
  if (u.use_homography > 0.5f) {
    // The dereference relies on use_homography being set solely when layer_corners() returned a
    // value for the same arguments.
    c = *layer_corners(l, fw, fh);
    if (!convex(c)) return whole;
  } else {
    const float hw = l.width / 2, hh = l.height / 2;
    const float cr = std::cos(u.rotation_radians), sr = std::sin(u.rotation_radians);
    const float local[4][2] = {{-hw, -hh}, {hw, -hh}, {-hw, hh}, {hw, hh}};
    for (int i = 0; i < 4; ++i) {
      c[i][0] = l.center_x + cr * local[i][0] - sr * local[i][1];
      c[i][1] = l.center_y + sr * local[i][0] + cr * local[i][1];
    }
  }
  float x0 = c[0][0], x1 = c[0][0], y0 = c[0][1], y1 = c[0][1];
  for (const auto& p : c) {
    if (!std::isfinite(p[0]) || !std::isfinite(p[1])) return whole;
    x0 = std::min(x0, p[0]);
    x1 = std::max(x1, p[0]);
    y0 = std::min(y0, p[1]);
    y1 = std::max(y1, p[1]);
  }
  const auto clip = [](float v, std::uint32_t limit) {
    // Clamping comes before the cast because converting a negative or too large float to an
    // unsigned integer is undefined.
    return static_cast<std::uint32_t>(std::clamp(v, 0.0f, static_cast<float>(limit)));
  };
  // One pixel of margin is added on each side: x from 10.2 to 20.6 gives left 9 and right 22, a
  // width of 13. A layer wholly off the frame collapses to equal edges and returns an empty area.
  const std::uint32_t left = clip(std::floor(x0) - 1, fw), right = clip(std::ceil(x1) + 1, fw);
  const std::uint32_t top = clip(std::floor(y0) - 1, fh), bottom = clip(std::ceil(y1) + 1, fh);
  if (right <= left || bottom <= top) return PixelArea{};
  return PixelArea{left, top, right - left, bottom - top};
}

}  // namespace compositor
