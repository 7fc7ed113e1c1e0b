// The rows whose output the tables fix, against CPU references of their formulas on the test
// cards (within one step of 8 bits unless a row samples between texels), with the edge cases
// that pin them down.
#include <cmath>

#include "cards.h"

namespace compositor::testing {
namespace {

constexpr double kPi = 3.14159265358979323846;

// The weights add up to 1, so a grey pixel's luma is its own value.
double luma709(const V4& c) { return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2]; }
// The smoothstep of GLSL: 0 up to e0, 1 from e1, and 0.5 halfway, as in smooth(0.3, 0.5, 0.4). The
// two edges must differ, or the division has no usable result.
double smooth(double e0, double e1, double x) {
  double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
  return t * t * (3 - 2 * t);
}
// Replaces the colour and keeps the alpha of c, which is what most colour rows below expect.
V4 with_rgb(const V4& c, double r, double g, double b) { return {r, g, b, c[3]}; }
// Blends all four channels, alpha included. t is not clamped; 0 gives a and 1 gives b.
V4 lerp(const V4& a, const V4& b, double t) {
  V4 o{};
  for (int i = 0; i < 4; ++i) o[i] = a[i] + (b[i] - a[i]) * t;
  return o;
}
V4 clamp01(V4 c) {
  for (auto& x : c) x = std::clamp(x, 0.0, 1.0);
  return c;
}

// Samples f at 0, 1/32 and so on up to 1: 33 entries of four floats, 132 in all. Channel ch of
// entry i is at 4 * i + ch.
std::vector<float> lut_of(const std::function<std::array<float, 4>(float)>& f) {
  std::vector<float> v;
  for (int i = 0; i <= 32; ++i) {
    auto e = f(i / 32.0f);
    v.insert(v.end(), e.begin(), e.end());
  }
  return v;
}

std::array<double, 3> to_hsl(const V4& c) {
  double hi = std::max({c[0], c[1], c[2]}), lo = std::min({c[0], c[1], c[2]});
  double l = (hi + lo) / 2, d = hi - lo;
  // Near grey the hue has no meaning and d would divide by almost nothing, so hue and saturation
  // are set to 0.
  if (d < 0.00001) return {0, 0, l};
  double s = l > 0.5 ? d / (2 - hi - lo) : d / (hi + lo);
  // The 6 keeps the hue from going negative when red is largest and blue exceeds green: (1, 0,
  // 0.5) gives -0.5 + 6 = 5.5, or 0.917 of a turn.
  double h = hi == c[0] ? (c[1] - c[2]) / d + (c[1] < c[2] ? 6 : 0) : hi == c[1] ? (c[2] - c[0]) / d + 2 : (c[0] - c[1]) / d + 4;
  return {h / 6, s, l};
}
// One channel along the hue circle: rising from p to q, flat at q, falling back, flat at p. t is
// wrapped by a single turn, which is enough for a hue from 0 to 1 moved by a third either way.
double hue_channel(double p, double q, double t) {
  if (t < 0) t += 1;
  if (t > 1) t -= 1;
  if (t < 1.0 / 6) return p + (q - p) * 6 * t;
  if (t < 0.5) return q;
  if (t < 2.0 / 3) return p + (q - p) * (2.0 / 3 - t) * 6;
  return p;
}
// The inverse of to_hsl. Hue 1/12, saturation 1 and lightness 0.5 give q = 1 and p = 0, and the
// channels come out as 1, 0.5 and 0.
std::array<double, 3> from_hsl(double h, double s, double l) {
  if (s <= 0) return {l, l, l};
  double q = l < 0.5 ? l * (1 + s) : l + s - l * s, p = 2 * l - q;
  return {hue_channel(p, q, h + 1.0 / 3), hue_channel(p, q, h), hue_channel(p, q, h - 1.0 / 3)};
}

class Formulas : public CardTest {};

// One effect row: the shader runs with these uniforms, and cpu gives the colour expected at (u,
// v). The cpu functions have the uniform values written in as numbers, so a change to one needs
// the same change in the other.
struct EffectCase {
  const char* label;
  std::string shader;
  UniformMap uniforms;
  std::function<V4(const Card&, double u, double v)> cpu;
  int tolerance = 1;
};

TEST_F(Formulas, EffectsAgainstTheirFormulas) {
  auto at = [](const Card& c, double u, double v) { return sample(c, u, v); };
  auto same = [at](const Card& c, double u, double v) { return at(c, u, v); };
  std::vector<float> identity = lut_of([](float x) { return std::array<float, 4>{x, x, x, 0}; });
  // Red is squared, green is a square root and blue is inverted, so a mix-up of channels or
  // entries shows in the result.
  std::vector<float> curve = lut_of([](float x) { return std::array<float, 4>{x * x, std::sqrt(x), 1 - x, 0}; });
  std::vector<float> hue_identity = lut_of([](float) { return std::array<float, 4>{0, 1, 1, 0}; });
  const std::vector<EffectCase> cases = {
      {"brightness 1", "brightness", {{"u_brightness", 1.0f}}, same},
      {"brightness 0 keeps alpha", "brightness", {{"u_brightness", 0.0f}},
       [at](const Card& c, double u, double v) { return with_rgb(at(c, u, v), 0, 0, 0); }},
      {"brightness 0.6", "brightness", {{"u_brightness", 0.6f}},
       [at](const Card& c, double u, double v) {
         V4 p = at(c, u, v);
         return with_rgb(p, p[0] * 0.6, p[1] * 0.6, p[2] * 0.6);
       }},
      {"contrast 1", "contrast", {{"u_contrast", 1.0f}}, same},
      {"contrast 1.5", "contrast", {{"u_contrast", 1.5f}},
       [at](const Card& c, double u, double v) {
         V4 p = at(c, u, v);
         // Pivots on 0.5: 0.9 goes to 1.1 and 0.1 to -0.1, with no clamp at this point.
         return with_rgb(p, (p[0] - 0.5) * 1.5 + 0.5, (p[1] - 0.5) * 1.5 + 0.5, (p[2] - 0.5) * 1.5 + 0.5);
       }},
      {"saturation 1", "saturation", {{"u_saturation", 1.0f}}, same},
      {"saturation 0.3", "saturation", {{"u_saturation", 0.3f}},
       [at](const Card& c, double u, double v) {
         V4 p = at(c, u, v);
         double l = luma709(p);
         return with_rgb(p, l + (p[0] - l) * 0.3, l + (p[1] - l) * 0.3, l + (p[2] - l) * 0.3);
       }},
      {"exposure on black", "exposure", {{"u_exposure", 3.0f}},
       [at](const Card& c, double u, double v) {
         V4 p = at(c, u, v);
         // Black stays exactly 0, because 2 to the power 0 is 1. White ends at 1 - 1/8 = 0.875.
         return with_rgb(p, 1 - std::exp2(-p[0] * 3), 1 - std::exp2(-p[1] * 3), 1 - std::exp2(-p[2] * 3));
       }},
      {"vignette", "vignette", {{"u_intensity", 1.2f}, {"u_spread", 0.4f}},
       [at](const Card& c, double u, double v) {
         V4 p = at(c, u, v);
         // The distance from the centre is scaled by 1.2 before the ramp from 0.3 to 0.5, so the
         // picture is untouched within 0.25 and black from about 0.417 outwards.
         double k = 1 - smooth(0.3, 0.5, std::hypot(u - 0.5, v - 0.5) * 1.2);
         return with_rgb(p, p[0] * k, p[1] * k, p[2] * k);
       }},
      {"posterize", "posterize", {{"u_levels", 3.0f}},
       [at](const Card& c, double u, double v) {
         V4 p = at(c, u, v);
         // Three levels mean steps of a third, hence four values: 0, 1/3, 2/3 and 1. An input of
         // 0.5 rounds up to 2/3.
         auto q = [](double x) { return std::floor(x * 3 + 0.5) / 3; };
         return with_rgb(p, q(p[0]), q(p[1]), q(p[2]));
       }},
      {"mirror", "mirror", {{"u_intensity", 0.7f}},
       [at](const Card& c, double u, double v) {
         V4 p = at(c, u, v), m = at(c, 1 - u, v);
         // Moves 70 percent of the way to the mirrored colour, while alpha stays that of the
         // unmirrored pixel.
         return with_rgb(p, p[0] + (m[0] - p[0]) * 0.7, p[1] + (m[1] - p[1]) * 0.7, p[2] + (m[2] - p[2]) * 0.7);
       }},
      {"glitch", "glitch", {{"u_intensity", 1.0f}, {"u_amount", 2.0f}},
       [at](const Card& c, double u, double v) {
         V4 p = at(c, u, v);
         // Red is read two texels to the right and blue two to the left. Green and alpha stay in
         // place.
         return with_rgb(p, at(c, u + 2.0 / kCardW, v)[0], p[1], at(c, u - 2.0 / kCardW, v)[2]);
       }},
      {"chromatic-aberration", "chromatic-aberration", {{"u_intensity", 3.0f}},
       [at](const Card& c, double u, double v) {
         V4 p = at(c, u, v);
         // The same split as glitch, but here u_intensity itself is the offset in texels.
         return with_rgb(p, at(c, u + 3.0 / kCardW, v)[0], p[1], at(c, u - 3.0 / kCardW, v)[2]);
       }},
      {"sharpen", "sharpen", {{"u_strength", 0.5f}},
       [at](const Card& c, double u, double v) {
         V4 p = at(c, u, v), t = at(c, u, v - 1.0 / kCardH), b = at(c, u, v + 1.0 / kCardH), l = at(c, u - 1.0 / kCardW, v),
            r = at(c, u + 1.0 / kCardW, v);
         V4 o = p;
         // Adds half the difference between the pixel and its four neighbours. In a flat area 4p
         // minus the neighbours is 0 and nothing changes.
         for (int i = 0; i < 3; ++i) o[i] = std::clamp(p[i] + (4 * p[i] - t[i] - b[i] - l[i] - r[i]) * 0.5, 0.0, 1.0);
         return o;
       }},
      {"edge-detect", "edge-detect", {{"u_strength", 0.5f}},
       [at](const Card& c, double u, double v) {
         // The Sobel sums below read the red channel alone, so an edge in green or blue with even
         // red gives 0.
         auto r = [&](int x, int y) { return at(c, u + x * 1.0 / kCardW, v + y * 1.0 / kCardH)[0]; };
         double gx = (r(1, -1) + 2 * r(1, 0) + r(1, 1)) - (r(-1, -1) + 2 * r(-1, 0) + r(-1, 1));
         double gy = (r(-1, -1) + 2 * r(0, -1) + r(1, -1)) - (r(-1, 1) + 2 * r(0, 1) + r(1, 1));
         double e = std::sqrt(gx * gx + gy * gy) * 0.5;
         return with_rgb(at(c, u, v), e, e, e);
       }},
      {"highlights-shadows", "highlights-shadows", {{"u_highlights", 0.3f}, {"u_shadows", -0.2f}},
       [at](const Card& c, double u, double v) {
         V4 p = at(c, u, v);
         // The two ramps meet at luma 0.5, where both weights are 0. Black gets -0.2, luma 0.75
         // gets half of 0.3, and white the full 0.3.
         double l = luma709(p), k = 0.3 * smooth(0.5, 1, l) - 0.2 * (1 - smooth(0, 0.5, l));
         return clamp01(with_rgb(p, p[0] + k, p[1] + k, p[2] + k));
       }},
      {"levels", "levels", {{"u_shadows", 0.1f}, {"u_midtones", -0.1f}, {"u_highlights", 0.2f}},
       [at](const Card& c, double u, double v) {
         V4 p = at(c, u, v);
         // The shadow weight ends at 0.4 and the highlight weight starts at 0.6, so they never
         // overlap and the midtone weight stays within 0 to 1. Between the two, k is -0.1.
         double l = luma709(p), sw = 1 - smooth(0, 0.4, l), hw = smooth(0.6, 1, l), mw = 1 - sw - hw;
         double k = 0.1 * sw - 0.1 * mw + 0.2 * hw;
         return clamp01(with_rgb(p, p[0] + k, p[1] + k, p[2] + k));
       }},
      {"vibrance", "vibrance", {{"u_vibrance", 0.8f}},
       [at](const Card& c, double u, double v) {
         V4 p = at(c, u, v);
         double hi = std::max({p[0], p[1], p[2]}), lo = std::min({p[0], p[1], p[2]});
         // Dull pixels are pushed harder: pure red has sat near 1 and f near 1, while a nearly
         // grey pixel has f near 1.8. The 0.0001 avoids 0 / 0 on black.
         double sat = (hi - lo) / (hi + 0.0001), avg = (p[0] + p[1] + p[2]) / 3, f = 1 + 0.8 * (1 - sat);
         return clamp01(with_rgb(p, avg + (p[0] - avg) * f, avg + (p[1] - avg) * f, avg + (p[2] - avg) * f));
       }},
      {"dehaze", "dehaze", {{"u_dehaze", 0.5f}},
       [at](const Card& c, double u, double v) {
         V4 p = at(c, u, v);
         // The floor of 0.001 keeps black from dividing by 0. A grey of 0.125 gives d = 0.25 and a
         // clean value of 0.5; going halfway there yields 0.3125.
         double d = std::max(std::pow(luma709(p), 1 / 1.5), 0.001);
         return clamp01(with_rgb(p, p[0] + (p[0] / d - p[0]) * 0.5, p[1] + (p[1] / d - p[1]) * 0.5,
                                 p[2] + (p[2] / d - p[2]) * 0.5));
       }},
      // At -1 the exponent is infinite: every luma below 1 gives 0, clean is rgb / 0.001.
      {"dehaze -1", "dehaze", {{"u_dehaze", -1.0f}},
       [at](const Card& c, double u, double v) {
         V4 p = at(c, u, v);
         // With this divisor a channel of 1/255 already becomes 3.9 and is clamped to 1, so dark
         // pixels turn into pure colours.
         double d = luma709(p) >= 1 ? 1 : 0.001;
         return clamp01(with_rgb(p, p[0] / d, p[1] / d, p[2] / d));
       }},
      {"color-temperature", "color-temperature", {{"u_temperature", 0.6f}, {"u_tint", -0.5f}},
       [at](const Card& c, double u, double v) {
         V4 p = at(c, u, v);
         // The sRGB transfer curves: the gains are applied in linear light and the result is
         // encoded again. The max in enc keeps pow away from negative bases.
         auto lin = [](double x) { return x < 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4); };
         auto enc = [](double x) { return x < 0.0031308 ? 12.92 * x : 1.055 * std::pow(std::max(x, 0.0), 1 / 2.4) - 0.055; };
         double t = 0.6 * 0.5 + 0.5;
         // With t = 0.8 the temperature gains are 0.92, 0.8 and 0.68, and the tint takes 5 percent
         // from green and adds 5 percent to blue.
         double m[3] = {0.6 + 0.4 * t, 0.8, 1.0 - 0.4 * t}, n[3] = {1, 1 - 0.05, 1 + 0.05};
         V4 o = p;
         for (int i = 0; i < 3; ++i) o[i] = std::clamp(enc(lin(p[i]) * m[i] * n[i]), 0.0, 1.0);
         return o;
       }},
      {"curves-rgb identity", "curves-rgb", {{"u_intensity", 1.0f}, {"u_lut", identity}}, same},
      {"curves-rgb curve", "curves-rgb", {{"u_intensity", 0.8f}, {"u_lut", curve}},
       [at, curve](const Card& c, double u, double v) {
         V4 p = at(c, u, v);
         auto entry = [&](double x, int ch) {
           double t = std::clamp(x, 0.0, 1.0) * 32, i0 = std::floor(t);
           // The upper neighbour stops at entry 32; for x = 1 both reads use the last entry
           // instead of running past the table.
           int i = static_cast<int>(i0), j = std::min(i + 1, 32);
           // Interpolates the table instead of calling the curve itself, since the two differ
           // between entries. Green at 1/64 is 0.088 here, while its square root is 0.125.
           return curve[4 * i + ch] + (curve[4 * j + ch] - curve[4 * i + ch]) * (t - i0);
         };
         V4 o = p;
         for (int ch = 0; ch < 3; ++ch) o[ch] = p[ch] + (std::clamp(entry(p[ch], ch), 0.0, 1.0) - p[ch]) * 0.8;
         return o;
       }},
      {"hue-curves identity", "hue-curves", {{"u_intensity", 1.0f}, {"u_lut", hue_identity}}, same},
      {"lift-gamma-gain identity", "lift-gamma-gain",
       {{"u_intensity", 1.0f}, {"u_lift", std::vector<float>{0, 0, 0}}, {"u_gamma", std::vector<float>{1, 1, 1}},
        {"u_gain", std::vector<float>{1, 1, 1}}},
       same},
      {"lift-gamma-gain", "lift-gamma-gain",
       {{"u_intensity", 0.9f}, {"u_lift", std::vector<float>{0.1f, 0, -0.05f}},
        {"u_gamma", std::vector<float>{1.4f, 0.8f, 0.01f}}, {"u_gain", std::vector<float>{1.1f, 0.9f, 1}}},
       [at](const Card& c, double u, double v) {
         V4 p = at(c, u, v);
         double lift[3] = {0.1, 0, -0.05}, gamma[3] = {1.4, 0.8, 0.01}, gain[3] = {1.1, 0.9, 1};
         V4 o = p;
         for (int i = 0; i < 3; ++i) {
           // Lift fades out towards white: black receives all of it and 1 receives none. The clamp
           // comes before the power, as blue's lift of -0.05 would make a negative base on black.
           double base = std::clamp(p[i] * gain[i] + lift[i] * (1 - p[i]), 0.0, 1.0);
           // Gamma is held at 0.05 or more, so blue's 0.01 gives an exponent of 20 rather than
           // 100.
           double g = std::pow(base, 1 / std::max(gamma[i], 0.05));
           o[i] = p[i] + (std::clamp(g, 0.0, 1.0) - p[i]) * 0.9;
         }
         return o;
       }},
      // An infinite gamma makes the exponent 0: every base, 0 included, gives 1.
      {"lift-gamma-gain infinite gamma", "lift-gamma-gain",
       {{"u_intensity", 1.0f}, {"u_lift", std::vector<float>{0, 0, 0}},
        {"u_gamma", std::vector<float>{INFINITY, 1, 0}}, {"u_gain", std::vector<float>{0, 1, 1}}},
       [at](const Card& c, double u, double v) {
         V4 p = at(c, u, v);
         // Red has gain 0, so its base is 0, and 0 to the power 0 is 1. Blue's gamma of 0 is
         // raised to 0.05, which gives the exponent 20.
         return with_rgb(p, 1.0, p[1], std::pow(p[2], 20.0));
       }},
      {"hsl-secondary intensity 0", "hsl-secondary",
       {{"u_intensity", 0.0f}, {"u_hue_shift", 90.0f}, {"u_sat_scale", 2.0f}, {"u_lum_scale", 0.5f},
        {"u_hue_center", 0.0f}, {"u_hue_width", 360.0f}, {"u_hue_softness", 0.0f}, {"u_range_softness", 0.0f},
        {"u_sat_min", 0.0f}, {"u_sat_max", 1.0f}, {"u_lum_min", 0.0f}, {"u_lum_max", 1.0f}},
       same},
      // A hue width of 360 weighs every hue; the ranges take all but the extremes.
      {"hsl-secondary every hue", "hsl-secondary",
       {{"u_intensity", 1.0f}, {"u_hue_shift", 90.0f}, {"u_sat_scale", 1.0f}, {"u_lum_scale", 1.0f},
        {"u_hue_center", 200.0f}, {"u_hue_width", 400.0f}, {"u_hue_softness", 0.0f}, {"u_range_softness", 0.0f},
        {"u_sat_min", -0.5f}, {"u_sat_max", 1.5f}, {"u_lum_min", -0.5f}, {"u_lum_max", 1.5f}},
       [at](const Card& c, double u, double v) {
         V4 p = at(c, u, v);
         auto hsl = to_hsl(p);
         // The shift of 90 degrees is a quarter turn. Taking off the floor wraps the sum: 0.9
         // becomes 1.15 and then 0.15.
         double h = hsl[0] + 0.25;
         h -= std::floor(h);
         auto rgb = from_hsl(h, hsl[1], hsl[2]);
         return clamp01(with_rgb(p, rgb[0], rgb[1], rgb[2]));
       }},
      {"core-matte", "core-matte",
       {{"u_center_x", 0.3f}, {"u_center_y", 0.5f}, {"u_width", 0.4f}, {"u_height", 0.6f}, {"u_feather", 0.05f}},
       [at](const Card& c, double u, double v) {
         V4 p = at(c, u, v);
         // The ramps are centred on half the width and half the height, 0.2 and 0.3, and reach
         // 0.05 to each side. Their product makes a box with soft edges.
         double cov = (1 - smooth(0.15, 0.25, std::abs(u - 0.3))) * (1 - smooth(0.25, 0.35, std::abs(v - 0.5)));
         // Taking the maximum means the matte can raise alpha but not lower it.
         p[3] = std::max(p[3], cov);
         return p;
       }},
      {"cinematic-grade", "cinematic-grade", {{"u_color_r", 0.5f}, {"u_color_g", 0.9f}},
       [at](const Card& c, double u, double v) {
         V4 p = at(c, u, v);
         // No blue uniform is set, and blue is expected to pass unchanged, as if its factor were
         // 1.
         return with_rgb(p, p[0] * 0.5, p[1] * 0.9, p[2]);
       }},
      {"lut-3d", "lut-3d", {{"u_color_r", 0.5f}, {"u_color_b", 0.8f}, {"u_intensity", 0.7f}},
       [at](const Card& c, double u, double v) {
         V4 p = at(c, u, v);
         double col[3] = {0.5, 1, 0.8};
         V4 o = p;
         // Squares the colour, tints it and goes 70 percent of the way there. Green, with no
         // uniform set, counts as 1: 0.5 becomes 0.25 and ends at 0.325.
         for (int i = 0; i < 3; ++i) o[i] = std::clamp(p[i] + (std::pow(p[i], 2.0) * col[i] - p[i]) * 0.7, 0.0, 1.0);
         return o;
       }},
      {"color-correction", "color-correction", {},
       [at](const Card& c, double u, double v) {
         V4 p = at(c, u, v);
         double l = luma709(p);
         // The row takes no uniforms: it is a fixed saturation of 1.3 around the luma.
         return with_rgb(p, l + (p[0] - l) * 1.3, l + (p[1] - l) * 1.3, l + (p[2] - l) * 1.3);
       }},
      {"beauty-glow", "beauty-glow", {{"u_intensity", 0.5f}},
       [at](const Card& c, double u, double v) {
         V4 p = at(c, u, v);
         // Measures how far the channels lie apart, so greys are left alone. Pure red gives k =
         // 0.5 and gains 0.1, 0.3 and 0.5.
         double k = (std::abs(p[0] - p[1]) + std::abs(p[1] - p[2])) * 0.5;
         return with_rgb(p, p[0] + 0.2 * k, p[1] + 0.6 * k, p[2] + k);
       }},
      {"anime-style", "anime-style", {{"u_progress", 0.3f}},
       [at](const Card& c, double u, double v) {
         V4 p = at(c, u, v);
         // The bands depend on v alone. b stays within 0.1 of 0, so red is scaled by 0.4 to 0.6
         // and blue by 0.7 to 0.9.
         double b = 0.1 * std::sin(v * 80 + 0.3 * 6);
         return with_rgb(p, p[0] * (0.5 + b), p[1], p[2] * (0.8 + b));
       }},
      {"cheek-blush", "cheek-blush", {{"u_progress", 0.3f}},
       [at](const Card& c, double u, double v) {
         V4 p = at(c, u, v);
         // Alpha alone changes, to 1 - 0.7 * 0.3 = 0.79 of its value.
         p[3] = p[3] + (p[3] * 0.3 - p[3]) * 0.3;
         return p;
       }},
      {"crt", "crt", {{"u_intensity", 0.8f}},
       [at](const Card& c, double u, double v) {
         V4 p = at(c, u, v);
         // At pixel centres the fraction is 0.25 on even rows and 0.75 on odd ones, so odd rows
         // are darkened to 0.85. The loop below scales alpha along with the colour.
         double k = (1 - std::hypot(u - 0.5, v - 0.5) * 0.8) * (std::fmod(v * kCardH * 0.5, 1.0) >= 0.5 ? 0.85 : 1.0);
         for (auto& x : p) x *= k;
         return p;
       }},
      {"3d-zoom", "3d-zoom", {{"u_progress", 0.25f}, {"u_intensity", 2.0f}},
       [at](const Card& c, double u, double v) {
         // Each row is shifted sideways by up to 0.02 of the width. That lands between texels,
         // hence the tolerance of 2.
         return at(c, u + std::sin(v * 30 + 2.5) * 2 * 0.01, v);
       },
       2},
      {"glitch-text", "glitch-text", {{"u_intensity", 0.3f}, {"u_progress", 0.1f}}, same},
      {"sketch", "sketch", {}, same},
  };
  for (const auto& c : cases) {
    auto gpu = effect(c.shader, c.uniforms);
    auto cpu = render_cpu(kCardW, kCardH, [&](double u, double v) { return c.cpu(a_, u, v); });
    EXPECT_LE(max_diff(gpu, cpu), c.tolerance) << c.label;
  }
}

TEST_F(Formulas, EffectsThatLeaveColourAtIntensityZero) {
  for (const char* name : {"grayscale", "sepia", "invert", "mirror", "kaleidoscope", "duotone", "glitch"}) {
    // u_amount and u_segments are set to strong values on purpose: at intensity 0 they must have
    // no visible effect.
    UniformMap u = {{"u_intensity", 0.0f}, {"u_amount", 5.0f}, {"u_segments", 6.0f}};
    EXPECT_LE(max_diff(effect(name, u), a_.px), 1) << name;
  }
  // And a hue table of every entry (0, 1, 1, 0) within float precision on any colour.
  std::vector<float> flat = lut_of([](float) { return std::array<float, 4>{0, 1, 1, 0}; });
  EXPECT_LE(max_diff(effect("hue-curves", {{"u_intensity", 1.0f}, {"u_lut", flat}}), a_.px), 1);
}

TEST_F(Formulas, CoreMatteNeverLowersAlpha) {
  // A small box near one corner with no feather. Most pixels lie outside it, where the coverage is
  // 0 and the old alpha must survive.
  auto out = effect("core-matte",
                    {{"u_center_x", 0.9f}, {"u_center_y", 0.1f}, {"u_width", 0.1f}, {"u_height", 0.1f}, {"u_feather", 0.0f}});
  for (std::size_t i = 3; i < out.size(); i += 4) ASSERT_GE(out[i], a_.px[i]) << i;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i % 4 != 3) {
      // Colour is compared exactly, without the usual step of tolerance, because the matte must
      // not touch it.
      ASSERT_EQ(out[i], a_.px[i]) << i;
    }
  }
}

// The counterpart of EffectCase for two cards. uniforms must contain u_progress as a float, since
// the loop at the end of the test reads it for its message.
struct TransitionCase {
  const char* label;
  std::string shader;
  UniformMap uniforms;
  std::function<V4(const Card& a, const Card& b, double u, double v)> cpu;
  int tolerance = 1;
};

TEST_F(Formulas, TransitionsAgainstTheirFormulas) {
  auto A = [](const Card& a, double u, double v) { return sample(a, u, v); };
  auto wipe = [](bool b_first, double edge_p, double s, double q) {
    // The weight of A for a coordinate q; B lies below the edge when b_first.
    if (s == 0) return b_first ? (q < edge_p ? 0.0 : 1.0) : (q > edge_p ? 0.0 : 1.0);
    // The soft edge is centred on edge_p. With an edge of 0.4 and s = 0.2, A has weight 0 at 0.3,
    // 0.5 at 0.4 and 1 at 0.5. A width of 0 cannot go through smooth and is the hard step above.
    double t = smooth(edge_p - s / 2, edge_p + s / 2, q);
    return b_first ? t : 1 - t;
  };
  // wa is the weight of A, so the blend starts from b.
  auto mixed = [](const V4& a, const V4& b, double wa) { return lerp(b, a, wa); };
  std::vector<TransitionCase> cases;
  for (float p : {0.0f, 0.5f, 1.0f})
    cases.push_back({"cross-dissolve", "cross-dissolve", {{"u_progress", p}},
                     [p](const Card& a, const Card& b, double u, double v) { return lerp(sample(a, u, v), sample(b, u, v), p); }});
  for (float p : {0.3f, 0.7f}) {
    cases.push_back({"fade-to-black", "fade-to-black", {{"u_progress", p}},
                     [p](const Card& a, const Card& b, double u, double v) {
                       // The cards swap at 0.5, where k is 0. Progress 0.3 shows A at 0.4 of its
                       // brightness and 0.7 shows B at the same, both opaque.
                       V4 c = p < 0.5 ? sample(a, u, v) : sample(b, u, v);
                       double k = p < 0.5 ? 1 - 2 * p : 2 * p - 1;
                       return V4{c[0] * k, c[1] * k, c[2] * k, 1};
                     }});
    cases.push_back({"fade-to-white", "fade-to-white", {{"u_progress", p}},
                     [p](const Card& a, const Card& b, double u, double v) {
                       // Alpha is blended towards 1 together with the colour, unlike
                       // fade-to-black, which sets it to 1 outright.
                       return p < 0.5 ? lerp({1, 1, 1, 1}, sample(a, u, v), 1 - 2 * p)
                                      : lerp({1, 1, 1, 1}, sample(b, u, v), 2 * p - 1);
                     }});
    cases.push_back({"dip-to-color", "dip-to-color",
                     {{"u_progress", p}, {"u_color_r", 0.2f}, {"u_color_g", 0.6f}, {"u_color_b", 0.9f}},
                     [p](const Card& a, const Card& b, double u, double v) {
                       V4 d{0.2, 0.6, 0.9, 1};
                       return p < 0.5 ? lerp(sample(a, u, v), d, 2 * p) : lerp(d, sample(b, u, v), 2 * p - 1);
                     }});
  }
  // With no colour uniforms the row is expected to dip to opaque black, and at 0.5 neither card
  // shows.
  cases.push_back({"dip-to-color defaults at 0.5", "dip-to-color", {{"u_progress", 0.5f}},
                   [](const Card&, const Card&, double, double) { return V4{0, 0, 0, 1}; }});
  cases.push_back({"flash without colour", "flash", {{"u_progress", 0.4f}},
                   [](const Card& a, const Card& b, double u, double v) {
                     V4 m = lerp(sample(a, u, v), sample(b, u, v), 0.4);
                     // The 0.1 is the distance of progress 0.4 from the middle, so k is 0.8
                     // squared, 0.64, added to each colour channel.
                     double k = std::pow(1 - 2 * 0.1, 2);
                     return V4{m[0] + k, m[1] + k, m[2] + k, 1};
                   }});
  cases.push_back({"light-leak", "light-leak", {{"u_progress", 0.35f}, {"u_intensity", 0.6f}},
                   [](const Card& a, const Card& b, double u, double v) {
                     V4 m = lerp(sample(a, u, v), sample(b, u, v), 0.35);
                     // The glow is centred on the middle of the right edge and weakens with
                     // distance. The 0.15 is how far progress 0.35 is from 0.5, and the line below
                     // tints the glow warm, with less green and least blue.
                     double k = std::pow(1 - 2 * 0.15, 1.5) * 0.6 * (1 - 0.8 * std::hypot(u - 1, v - 0.5));
                     return V4{m[0] + k, m[1] + 0.7 * k, m[2] + 0.3 * k, 1};
                   }});
  // Slide and push are held to the same formula.
  for (const char* prefix : {"slide-", "push-"}) {
    const float p = 0.3f;
    auto side = [p](int dir) {
      return [p, dir](const Card& a, const Card& b, double u, double v) {
        switch (dir) {
          // Both cards move together by p: at u = 0.1 this shows B at 0.8, and at u = 0.5 it shows
          // A at 0.2.
          case 0: return u < p ? sample(b, u + 1 - p, v) : sample(a, u - p, v);
          case 1: return u > 1 - p ? sample(b, u - 1 + p, v) : sample(a, u + p, v);
          case 2: return v < p ? sample(b, u, v + 1 - p) : sample(a, u, v - p);
          default: return v > 1 - p ? sample(b, u, v - 1 + p) : sample(a, u, v + p);
        }
      };
    };
    const char* dirs[] = {"left", "right", "up", "down"};
    for (int d = 0; d < 4; ++d)
      cases.push_back({dirs[d], std::string(prefix) + dirs[d], {{"u_progress", p}}, side(d), 2});
  }
  // Softness 0 and 0.2 take the two different paths through wipe, the hard step and the ramp.
  for (float s : {0.0f, 0.2f}) {
    const float p = 0.4f;
    cases.push_back({"wipe-left", "wipe-left", {{"u_progress", p}, {"u_softness", s}},
                     [=](const Card& a, const Card& b, double u, double v) {
                       return mixed(A(a, u, v), A(b, u, v), wipe(true, p, s, u));
                     }});
    cases.push_back({"wipe-right", "wipe-right", {{"u_progress", p}, {"u_softness", s}},
                     [=](const Card& a, const Card& b, double u, double v) {
                       // B enters from the far side, so its edge sits at 1 - p = 0.6 and B lies
                       // above it. wipe-down does the same along v.
                       return mixed(A(a, u, v), A(b, u, v), wipe(false, 1 - p, s, u));
                     }});
    cases.push_back({"wipe-up", "wipe-up", {{"u_progress", p}, {"u_softness", s}},
                     [=](const Card& a, const Card& b, double u, double v) {
                       return mixed(A(a, u, v), A(b, u, v), wipe(true, p, s, v));
                     }});
    cases.push_back({"wipe-down", "wipe-down", {{"u_progress", p}, {"u_softness", s}},
                     [=](const Card& a, const Card& b, double u, double v) {
                       return mixed(A(a, u, v), A(b, u, v), wipe(false, 1 - p, s, v));
                     }});
    cases.push_back({"iris-circle", "iris-circle", {{"u_progress", p}, {"u_softness", s}},
                     [=](const Card& a, const Card& b, double u, double v) {
                       // The factor is the distance from the centre to a corner, so the circle
                       // covers the whole card at progress 1. At 0.4 its radius is 0.283.
                       return mixed(A(a, u, v), A(b, u, v), wipe(true, p * 0.7071067811865476, s, std::hypot(u - 0.5, v - 0.5)));
                     }});
    cases.push_back({"iris-diamond", "iris-diamond", {{"u_progress", p}, {"u_softness", s}},
                     [=](const Card& a, const Card& b, double u, double v) {
                       // Edge and softness are both halved: at progress 0.4 with s = 0.2 the ramp
                       // runs from 0.15 to 0.25.
                       return mixed(A(a, u, v), A(b, u, v), wipe(true, p / 2, s / 2, std::abs(u - 0.5) + std::abs(v - 0.5)));
                     }});
    cases.push_back({"clock-wipe", "clock-wipe", {{"u_progress", p}, {"u_softness", s / 4}},
                     [=](const Card& a, const Card& b, double u, double v) {
                       // Adding a quarter turn puts angle 0 straight up, growing clockwise. The
                       // quarter before the top comes out negative and is wrapped by a full turn
                       // below.
                       double th = std::atan2(v - 0.5, u - 0.5) + kPi / 2;
                       if (th < 0) th += 2 * kPi;
                       // The ramp is measured in radians: u_softness 0.05 times 6 is 0.3.
                       return mixed(A(a, u, v), A(b, u, v), wipe(true, 2 * kPi * p, 6 * (s / 4), th));
                     }});
  }
  cases.push_back({"barn-door", "barn-door", {{"u_progress", 0.45f}},
                   [](const Card& a, const Card& b, double u, double v) {
                     // B covers a band of 0.225, half the progress, at the top and at the bottom.
                     // split does the same at the left and right.
                     return std::abs(v - 0.5) > 0.5 - 0.225 ? sample(b, u, v) : sample(a, u, v);
                   }});
  cases.push_back({"split", "split", {{"u_progress", 0.45f}},
                   [](const Card& a, const Card& b, double u, double v) {
                     return std::abs(u - 0.5) > 0.5 - 0.225 ? sample(b, u, v) : sample(a, u, v);
                   }});
  cases.push_back({"checker", "checker", {{"u_progress", 0.42f}},
                   [](const Card& a, const Card& b, double u, double v) {
                     double cx = (std::floor(u * 4) + 0.5) / 4, cy = (std::floor(v * 4) + 0.5) / 4;
                     // Tiles further from the centre start later, by at most half the progress
                     // range. An inner tile centre is 0.177 away, its delay is 0.125 and t is
                     // 0.295 / 0.875 = 0.34, so it still shows A.
                     double delay = std::hypot(cx - 0.5, cy - 0.5) / 0.7071067811865476 * 0.5;
                     double t = std::clamp((0.42 - delay) / std::max(0.001, 1 - delay), 0.0, 1.0);
                     return t >= 0.5 ? sample(b, u, v) : sample(a, u, v);
                   }});
  for (float dir : {0.0f, 1.0f})
    cases.push_back({"stripes", "stripes", {{"u_progress", 0.43f}, {"u_direction", dir}},
                     [dir](const Card& a, const Card& b, double u, double v) {
                       // With 8 stripes t runs to 9, here 3.87. Stripes 0 to 2 are fully B, stripe
                       // 3 shows B over the first 0.87 of its width, and the rest are A.
                       double q = dir < 0.5 ? v : u, n = 8, k = std::floor(q * n), f = q * n - k, t = 0.43 * 9;
                       bool to_b = k < t - 1 || (k < t && f < t - std::floor(t));
                       return to_b ? sample(b, u, v) : sample(a, u, v);
                     }});
  for (float dir : {0.0f, 1.0f})
    cases.push_back({"venetian-blinds", "venetian-blinds", {{"u_progress", 0.33f}, {"u_direction", dir}},
                     [dir](const Card& a, const Card& b, double u, double v) {
                       // The direction is read the other way round from stripes: above 0.5 the
                       // slats follow v here, and u there.
                       double q = dir > 0.5 ? v : u, k = std::floor(q * 8), f = q * 8 - k;
                       // Later slats are further open: the first shows B over 0.33 of its width
                       // and the last over 0.33 + 0.2625.
                       return f < 0.33 + 0.3 * (k / 8 - std::floor(k / 8)) ? sample(b, u, v) : sample(a, u, v);
                     }});
  cases.push_back({"zoom-in", "zoom-in", {{"u_progress", 0.5f}},
                   [](const Card& a, const Card& b, double u, double v) {
                     // A is magnified twofold about the centre while B stays at its own size.
                     return lerp(sample(a, (u - 0.5) / 2 + 0.5, (v - 0.5) / 2 + 0.5), sample(b, u, v), 0.5);
                   },
                   2});
  // The row works on B from the start, so even progress 0 shows B and not A.
  cases.push_back({"slow-zoom-in at 0", "slow-zoom-in", {{"u_progress", 0.0f}},
                   [](const Card&, const Card& b, double u, double v) { return sample(b, u, v); }});
  for (float p : {0.96f, 0.98f})
    cases.push_back({"slow-zoom-in fading", "slow-zoom-in", {{"u_progress", p}},
                     [p](const Card&, const Card& b, double u, double v) {
                       double z = 1 + p * 0.12;
                       V4 c = sample(b, (u - 0.5) / z + 0.5, (v - 0.5) / z + 0.5);
                       // B fades over the last twentieth, through alpha alone: 0.8 is left at
                       // progress 0.96 and 0.4 at 0.98.
                       c[3] *= 1 - std::clamp((p - 0.95) / 0.05, 0.0, 1.0);
                       return c;
                     },
                     2});
  cases.push_back({"spin", "spin", {{"u_progress", 0.25f}, {"u_rotations", 1.0f}},
                   [](const Card& a, const Card& b, double u, double v) {
                     double ang = 2 * kPi * 0.25, c = std::cos(ang), s = std::sin(ang), dx = u - 0.5, dy = v - 0.5;
                     // A quarter turn, with c near 0 and s = 1. It is made in card coordinates
                     // from 0 to 1, not in pixels, so on a card that is not square A is also
                     // stretched.
                     return lerp(sample(a, 0.5 + c * dx - s * dy, 0.5 + s * dx + c * dy), sample(b, u, v), 0.25);
                   },
                   2});
  cases.push_back({"pixelate-transition", "pixelate-transition", {{"u_progress", 0.5f}, {"u_max_pixel_size", 3.0f}},
                   [](const Card& a, const Card& b, double u, double v) {
                     // Each pixel of a 4 x 4 block reads both cards at the centre of that block.
                     double cu = (std::floor(u * kCardW / 4) + 0.5) * 4 / kCardW, cv = (std::floor(v * kCardH / 4) + 0.5) * 4 / kCardH;
                     return lerp(sample(a, cu, cv), sample(b, cu, cv), 0.5);
                   }});
  cases.push_back({"blur-dissolve at 0 and 1", "blur-dissolve", {{"u_progress", 1.0f}},
                   [](const Card&, const Card& b, double u, double v) { return sample(b, u, v); }});
  cases.push_back({"blur-dissolve", "blur-dissolve", {{"u_progress", 0.3f}, {"u_blur_amount", 3.0f}},
                   [](const Card& a, const Card& b, double u, double v) {
                     // The taps are r = 3.24 texels apart, as bump is 0.81 at progress 0.3.
                     double bump = std::sin(kPi * 0.3), r = 4 * 3 * bump / 3;
                     V4 m{};
                     for (int j = -3; j <= 3; ++j)
                       for (int i = -3; i <= 3; ++i) {
                         V4 x = sample(a, u + i * r / kCardW, v + j * r / kCardH), y = sample(b, u + i * r / kCardW, v + j * r / kCardH);
                         // 49 taps on each of the two cards make 98, so m is the mean of both
                         // blurs together.
                         for (int k = 0; k < 4; ++k) m[k] += (x[k] + y[k]) / 98;
                       }
                     // Each card is first mixed about 40 percent with that mean. The change to B
                     // is then 0.648, as smooth finishes by progress 0.5.
                     return lerp(lerp(sample(a, u, v), m, bump / 2), lerp(sample(b, u, v), m, bump / 2), smooth(0, 0.5, 0.3));
                   },
                   2});
  cases.push_back({"ripple", "ripple", {{"u_progress", 0.3f}},
                   [](const Card& a, const Card& b, double u, double v) {
                     double dx = u - 0.5, dy = v - 0.5, d = std::hypot(dx, dy);
                     double w = std::sin(d * 20 - 2 * kPi * 0.3) * 0.05 * 0.7;
                     // Dividing by d makes a unit direction away from the centre. It needs d above
                     // 0, so no pixel centre may lie exactly in the middle of the card.
                     double ox = dx / d * w, oy = dy / d * w;
                     // B is moved the opposite way, by 0.3 of the offset that A gets.
                     return lerp(sample(a, u + ox, v + oy), sample(b, u - ox * 0.3, v - oy * 0.3), 0.3);
                   },
                   2});
  // B shows as early as progress 0.1; there is no switch at the halfway point.
  cases.push_back({"cut", "cut", {{"u_progress", 0.1f}},
                   [](const Card&, const Card& b, double u, double v) { return sample(b, u, v); }});
  for (const auto& c : cases) {
    auto gpu = transition(c.shader, c.uniforms);
    auto cpu = render_cpu(kCardW, kCardH, [&](double u, double v) { return c.cpu(a_, b_, u, v); });
    float p = std::get<float>(c.uniforms.at("u_progress"));
    EXPECT_LE(max_diff(gpu, cpu), c.tolerance) << c.label << " at " << p;
  }
}

TEST_F(Formulas, FlashIsOpaqueAndPushEqualsSlide) {
  // Progress 0.5 is the peak of the flash, and alpha must be 255 there whatever the cards hold.
  auto flash = transition("flash", {{"u_progress", 0.5f}});
  for (std::size_t i = 3; i < flash.size(); i += 4) ASSERT_EQ(flash[i], 255);
  // Compares the two shaders with each other, byte for byte and with no tolerance, at one progress
  // on each side of the middle.
  for (float p : {0.2f, 0.65f})
    for (const char* d : {"left", "right", "up", "down"})
      EXPECT_EQ(transition(std::string("push-") + d, {{"u_progress", p}}),
                transition(std::string("slide-") + d, {{"u_progress", p}}))
          << d << " at " << p;
}

}  // namespace
}  // namespace compositor::testing
