#include "compositor-records/placement.h"

#include <cmath>

namespace compositor {

namespace {
constexpr float kDegToRad = 0.017453292f;
}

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
  if (std::fabs(sx) < 1.1920929e-7f && std::fabs(sy) < 1.1920929e-7f) {
    affine();
  } else {
    const float dx1 = x1 - x3, dx2 = x2 - x3, dy1 = y1 - y3, dy2 = y2 - y3;
    const float den = dx1 * dy2 - dx2 * dy1;
    if (std::fabs(den) < 1e-12f) {
      affine();
    } else {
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

}  // namespace compositor
