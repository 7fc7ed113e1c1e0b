// Blending: every mode on a grid of colour pairs against a CPU reference of the formulas, and
// the cases where alpha decides.
#include "support.h"

#include <cmath>

namespace compositor::testing {
namespace {

using V3 = std::array<double, 3>;

// The weights add up to 1, so adding d to every channel raises the luminance by exactly d. set_lum
// relies on this.
double lum(V3 c) { return 0.3 * c[0] + 0.59 * c[1] + 0.11 * c[2]; }
double mx(V3 c) { return std::max({c[0], c[1], c[2]}); }
double mn(V3 c) { return std::min({c[0], c[1], c[2]}); }
// Pulls an out-of-range colour towards its own grey l, which keeps the luminance. Red (1, 0, 0)
// moved to luminance 0.5 is (1.2, 0.2, 0.2), and comes out as about (1, 0.286, 0.286). Callers
// shift colours whose channels spread by at most 1, so the two steps do not both apply and
// measuring n and x once is enough.
V3 clip_color(V3 c) {
  double l = lum(c), n = mn(c), x = mx(c);
  if (n < 0) for (auto& v : c) v = l + (v - l) * l / (l - n);
  if (x > 1) for (auto& v : c) v = l + (v - l) * (1 - l) / (x - l);
  return c;
}
V3 set_lum(V3 c, double l) {
  double d = l - lum(c);
  for (auto& v : c) v += d;
  return clip_color(c);
}
// Stretches the channels linearly so the lowest becomes 0 and the highest s: (0.2, 0.4, 0.6) with
// s = 0.2 gives (0, 0.1, 0.2).
V3 set_sat(V3 c, double s) {
  double hi = mx(c), lo = mn(c);
  // A grey has no hue to stretch, and hi - lo would divide by zero.
  if (hi <= lo) return {0, 0, 0};
  for (auto& v : c) v = (v - lo) * s / (hi - lo);
  return c;
}

double separable(int mode, double b, double l) {
  switch (mode) {
    case 1: return std::min(b, l);
    case 2: return b * l;
    // The test on l decides the corner b = 1, l = 0: the quotient alone would give 1, but the
    // result is 0.
    case 3: return l <= 0 ? 0 : 1 - std::min(1.0, (1 - b) / std::max(0.0001, l));
    case 4: return std::max(b, l);
    case 5: return 1 - (1 - b) * (1 - l);
    case 6: return std::min(1.0, b + l);
    // Mirror of mode 3: at l = 1 the result is 1 even for b = 0, where the quotient would give 0.
    case 7: return l >= 1 ? 1 : std::min(1.0, b / std::max(0.0001, 1 - l));
    // Same two formulas as mode 10, but chosen by the base instead of the layer. Both arms give l
    // at b = 0.5, so there is no jump.
    case 8: return b >= 0.5 ? 1 - 2 * (1 - b) * (1 - l) : 2 * b * l;
    case 9: {
      if (l <= 0.5) return b - (1 - 2 * l) * b * (1 - b);
      // The two curves meet at b = 0.25, where both give 0.5.
      double d = b > 0.25 ? std::sqrt(b) : ((16 * b - 12) * b + 4) * b;
      return b + (2 * l - 1) * (d - b);
    }
    case 10: return l >= 0.5 ? 1 - 2 * (1 - b) * (1 - l) : 2 * b * l;
    case 11: return std::abs(b - l);
    case 12: return b + l - 2 * b * l;
    default: return l;
  }
}

V3 blend(int mode, V3 b, V3 l) {
  if (mode > 16) mode = 0;
  switch (mode) {
    // Saturation is set before luminance because stretching the channels changes the luminance,
    // which set_lum then puts back to the base's.
    case 13: return set_lum(set_sat(l, mx(b) - mn(b)), lum(b));
    case 14: return set_lum(set_sat(b, mx(l) - mn(l)), lum(b));
    case 15: return set_lum(l, lum(b));
    case 16: return set_lum(b, lum(l));
    default: return {separable(mode, b[0], l[0]), separable(mode, b[1], l[1]), separable(mode, b[2], l[2])};
  }
}

// The base is the pixel as the frame stores it, with colour already multiplied by alpha; the layer
// has straight colour.
Rgba reference(int mode, Rgba base, Rgba layer) {
  V3 b{base[0] / 255.0, base[1] / 255.0, base[2] / 255.0}, l{layer[0] / 255.0, layer[1] / 255.0, layer[2] / 255.0};
  double ba = base[3] / 255.0, la = layer[3] / 255.0;
  V3 m = blend(mode, b, l);
  Rgba out;
  for (int i = 0; i < 3; ++i) {
    // With ba = 0 the blended colour m drops out and only the layer's own colour counts, so the
    // mode has no effect there.
    double v = std::clamp((1 - la) * b[i] + la * ((1 - ba) * l[i] + ba * m[i]), 0.0, 1.0);
    out[i] = static_cast<std::uint8_t>(std::lround(v * 255));
  }
  out[3] = static_cast<std::uint8_t>(std::lround((la + ba * (1 - la)) * 255));
  return out;
}

// A frame of n x 1 pixels: base colours in one texture, layer colours in another.
Pixels blend_row(std::uint8_t mode, const std::vector<Rgba>& bases, const std::vector<Rgba>& layers) {
  // Both textures are made n wide, so layers must hold as many colours as bases.
  const auto n = static_cast<std::uint32_t>(bases.size());
  Pixels b, l;
  for (auto c : bases) b.insert(b.end(), c.begin(), c.end());
  for (auto c : layers) l.insert(l.end(), c.begin(), c.end());
  put("blend-base", n, 1, b);
  put("blend-layer", n, 1, l);
  TexturedLayer base = full_layer("blend-base", n, 1);
  TexturedLayer top = full_layer("blend-layer", n, 1);
  top.blend_mode = mode;
  return compose(scene_of(n, 1, {base, top}));
}

TEST(Blend, EveryModeMatchesTheCpuReferenceOnAGridOfPairs) {
  const std::vector<Rgba> palette = {{0, 0, 0, 255},       {255, 255, 255, 255}, {128, 128, 128, 255},
                                     {200, 30, 90, 255},   {10, 220, 140, 255},  {60, 60, 250, 255},
                                     {255, 128, 0, 255},   {90, 180, 40, 160},   {250, 5, 5, 60},
                                     {33, 66, 99, 255}};
  std::vector<Rgba> bases, layers;
  for (auto b : palette)
    for (auto l : palette) {
      // Pair i is base i / 10 with layer i % 10, so i = 23 puts palette[3] over palette[2].
      bases.push_back(b);
      layers.push_back(l);
    }
  for (int mode = 0; mode <= 16; ++mode) {
    auto px = blend_row(static_cast<std::uint8_t>(mode), bases, layers);
    for (std::size_t i = 0; i < bases.size(); ++i) {
      // The frame below is the base layer drawn over the transparent clear.
      Rgba want = reference(mode, reference(0, {0, 0, 0, 0}, bases[i]), layers[i]);
      Rgba got = at(px, static_cast<std::uint32_t>(bases.size()), static_cast<std::uint32_t>(i), 0);
      for (int ch = 0; ch < 4; ++ch)
        ASSERT_LE(std::abs(int(got[ch]) - int(want[ch])), 1)
            << "mode " << mode << " base " << int(bases[i][0]) << "," << int(bases[i][1]) << "," << int(bases[i][2])
            << " layer " << int(layers[i][0]) << "," << int(layers[i][1]) << "," << int(layers[i][2]) << " channel "
            << ch << " got " << int(got[ch]) << " want " << int(want[ch]);
    }
  }
}

TEST(Blend, TellingCases) {
  const Rgba grey{128, 128, 128, 255};
  EXPECT_EQ(at(blend_row(6, {grey}, {grey}), 1, 0, 0), (Rgba{255, 255, 255, 255}));
  EXPECT_EQ(at(blend_row(11, {grey}, {grey}), 1, 0, 0), (Rgba{0, 0, 0, 255}));

  // Values above 16 draw as 0.
  const std::vector<Rgba> bases = {{10, 200, 30, 255}, {250, 20, 90, 128}};
  const std::vector<Rgba> layers = {{90, 40, 220, 200}, {5, 5, 250, 100}};
  // Both sides are drawn by the compositor, so these compare exactly, without the tolerance of 1
  // used against the CPU.
  auto normal = blend_row(0, bases, layers);
  EXPECT_EQ(blend_row(17, bases, layers), normal);
  EXPECT_EQ(blend_row(255, bases, layers), normal);

  // Over a cleared transparent frame the mode does not matter; a transparent layer changes nothing.
  for (std::uint8_t mode = 0; mode <= 16; ++mode) {
    put_fill("blend-over-clear", 1, 1, {200, 100, 50, 128});
    TexturedLayer l = full_layer("blend-over-clear", 1, 1);
    l.blend_mode = mode;
    EXPECT_EQ(at(compose(scene_of(1, 1, {l})), 1, 0, 0), (Rgba{100, 50, 25, 128})) << int(mode);
    // The frame below is the base layer over the transparent clear: (31, 71, 125, 200).
    EXPECT_EQ(at(blend_row(mode, {{40, 90, 160, 200}}, {{255, 0, 255, 0}}), 1, 0, 0), (Rgba{31, 71, 125, 200}))
        << int(mode);
  }
}

}  // namespace
}  // namespace compositor::testing
