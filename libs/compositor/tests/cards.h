#pragma once
// The test pictures of the shader table tests, and a CPU sampler that reads them the way the
// linear clamp-to-edge sampler does.
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>

#include "support.h"

namespace compositor::testing {

struct Card {
  std::uint32_t w = 0, h = 0;
  Pixels px;
};

// A: a red ramp across, a green ramp down, a blue checker of 4-pixel squares, a bright disc in
// the middle and alpha falling towards the right edge. B: other ramps, stripes, a dark disc and
// a translucent top band.
inline Card card_a(std::uint32_t w, std::uint32_t h) {
  Card c{w, h, Pixels(static_cast<std::size_t>(w) * h * 4)};
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      auto* p = &c.px[(static_cast<std::size_t>(y) * w + x) * 4];
      double dx = (x + 0.5) / w - 0.5, dy = ((y + 0.5) / h - 0.5) * h / w;
      bool disc = std::sqrt(dx * dx + dy * dy) < 0.12;
      p[0] = disc ? 250 : static_cast<std::uint8_t>(20 + 220.0 * x / (w - 1));
      p[1] = disc ? 245 : static_cast<std::uint8_t>(30 + 200.0 * y / (h - 1));
      p[2] = disc ? 230 : (((x * 8 / w) + (y * 4 / h)) % 2 ? 200 : 40);
      p[3] = x < w * 5 / 8 ? 255 : static_cast<std::uint8_t>(255 - 150.0 * (x - w * 5 / 8) / (w - w * 5 / 8));
    }
  return c;
}

inline Card card_b(std::uint32_t w, std::uint32_t h) {
  Card c{w, h, Pixels(static_cast<std::size_t>(w) * h * 4)};
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      auto* p = &c.px[(static_cast<std::size_t>(y) * w + x) * 4];
      double dx = (x + 0.5) / w - 0.3, dy = ((y + 0.5) / h - 0.6) * h / w;
      bool disc = std::sqrt(dx * dx + dy * dy) < 0.1;
      p[0] = disc ? 10 : static_cast<std::uint8_t>(210 - 180.0 * y / (h - 1));
      p[1] = disc ? 20 : static_cast<std::uint8_t>(60 + ((x / 3 + y) % 3) * 60);
      p[2] = disc ? 90 : static_cast<std::uint8_t>(250 - 200.0 * x / (w - 1));
      p[3] = y < h / 4 ? 170 : 255;
    }
  return c;
}

using V4 = std::array<double, 4>;

inline V4 texel(const Card& c, long x, long y) {
  x = std::clamp<long>(x, 0, c.w - 1);
  y = std::clamp<long>(y, 0, c.h - 1);
  const auto* p = &c.px[(static_cast<std::size_t>(y) * c.w + static_cast<std::size_t>(x)) * 4];
  return {p[0] / 255.0, p[1] / 255.0, p[2] / 255.0, p[3] / 255.0};
}

// Bilinear, clamp to edge, v = 0 the top row.
inline V4 sample(const Card& c, double u, double v) {
  double x = u * c.w - 0.5, y = v * c.h - 0.5;
  double fx = std::floor(x), fy = std::floor(y);
  double tx = x - fx, ty = y - fy;
  long x0 = static_cast<long>(fx), y0 = static_cast<long>(fy);
  V4 a = texel(c, x0, y0), b = texel(c, x0 + 1, y0), d = texel(c, x0, y0 + 1), e = texel(c, x0 + 1, y0 + 1);
  V4 out{};
  for (int i = 0; i < 4; ++i) out[i] = (a[i] * (1 - tx) + b[i] * tx) * (1 - ty) + (d[i] * (1 - tx) + e[i] * tx) * ty;
  return out;
}

// The picture a per-pixel function gives at every pixel centre, stored as the target stores it.
inline Pixels render_cpu(std::uint32_t w, std::uint32_t h, const std::function<V4(double u, double v)>& f) {
  Pixels px(static_cast<std::size_t>(w) * h * 4);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      V4 c = f((x + 0.5) / w, (y + 0.5) / h);
      for (int i = 0; i < 4; ++i)
        px[(static_cast<std::size_t>(y) * w + x) * 4 + i] =
            static_cast<std::uint8_t>(std::lround(std::clamp(c[i], 0.0, 1.0) * 255.0));
    }
  return px;
}


// Card A and card B of kCardW x kCardH as textures, and one pass of a row run on them.
constexpr std::uint32_t kCardW = 32, kCardH = 16;
class CardTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    a_ = card_a(kCardW, kCardH);
    b_ = card_b(kCardW, kCardH);
    ta_ = texture_of(kCardW, kCardH, a_.px);
    tb_ = texture_of(kCardW, kCardH, b_.px);
  }
  static Pixels effect(std::string_view name, UniformMap u) {
    auto out = run_effects(ta_, {EffectPass{std::string(name), std::move(u)}}, kCardW, kCardH);
    EXPECT_TRUE(out.ok()) << name << ": " << (out.ok() ? "" : out.error());
    return out.ok() ? *out : Pixels{};
  }
  static Pixels transition(std::string_view name, UniformMap u) {
    auto out = run_transition(ta_, tb_, {TransitionPass{std::string(name), std::move(u)}}, kCardW, kCardH);
    EXPECT_TRUE(out.ok()) << name << ": " << (out.ok() ? "" : out.error());
    return out.ok() ? *out : Pixels{};
  }
  static inline Card a_, b_;
  static inline gpu::Texture ta_, tb_;
};

}  // namespace compositor::testing
