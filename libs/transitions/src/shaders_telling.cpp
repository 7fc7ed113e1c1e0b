// The transitions whose output is fixed to the formula: dissolves, fades, dips, flashes, slides
// and pushes, wipes, irises, doors, splits, zooms, spin, checker, stripes, blinds, pixelate,
// blur dissolve and ripple.
#include "bodies.h"

namespace transitions::detail {

const Body kTellingBodies[] = {
    {"cross-dissolve", MAIN(R"(
  frag_color = mix(a, b, p);)")},
    {"fade-to-black", MAIN(R"(
  frag_color = p < 0.5 ? vec4(a.rgb * (1.0 - 2.0 * p), 1.0) : vec4(b.rgb * (2.0 * p - 1.0), 1.0);)")},
    {"fade-to-white", MAIN(R"(
  frag_color = p < 0.5 ? mix(vec4(1.0), a, 1.0 - 2.0 * p) : mix(vec4(1.0), b, 2.0 * p - 1.0);)")},
    {"slide-left", MAIN(R"(
  frag_color = uv.x < p ? B(vec2(uv.x + 1.0 - p, uv.y)) : A(vec2(uv.x - p, uv.y));)")},
    {"slide-right", MAIN(R"(
  frag_color = uv.x > 1.0 - p ? B(vec2(uv.x - 1.0 + p, uv.y)) : A(vec2(uv.x + p, uv.y));)")},
    {"slide-up", MAIN(R"(
  frag_color = uv.y < p ? B(vec2(uv.x, uv.y + 1.0 - p)) : A(vec2(uv.x, uv.y - p));)")},
    {"slide-down", MAIN(R"(
  frag_color = uv.y > 1.0 - p ? B(vec2(uv.x, uv.y - 1.0 + p)) : A(vec2(uv.x, uv.y + p));)")},
    // The pushes draw the same pictures as the slides.
    {"push-left", MAIN(R"(
  vec2 in_b = vec2(uv.x + 1.0 - p, uv.y);
  vec2 out_a = vec2(uv.x - p, uv.y);
  frag_color = uv.x < p ? B(in_b) : A(out_a);)")},
    {"push-right", MAIN(R"(
  vec2 in_b = vec2(uv.x - 1.0 + p, uv.y);
  vec2 out_a = vec2(uv.x + p, uv.y);
  frag_color = uv.x > 1.0 - p ? B(in_b) : A(out_a);)")},
    {"push-up", MAIN(R"(
  vec2 in_b = vec2(uv.x, uv.y + 1.0 - p);
  vec2 out_a = vec2(uv.x, uv.y - p);
  frag_color = uv.y < p ? B(in_b) : A(out_a);)")},
    {"push-down", MAIN(R"(
  vec2 in_b = vec2(uv.x, uv.y - 1.0 + p);
  vec2 out_a = vec2(uv.x, uv.y + p);
  frag_color = uv.y > 1.0 - p ? B(in_b) : A(out_a);)")},
    {"wipe-left", MAIN(R"(
  float s = uniforms.scalars.x;
  frag_color = s == 0.0 ? (uv.x < p ? b : a) : mix(b, a, smoothstep(p - s / 2.0, p + s / 2.0, uv.x));)")},
    {"wipe-right", MAIN(R"(
  float s = uniforms.scalars.x;
  float e = 1.0 - p;
  frag_color = s == 0.0 ? (uv.x > e ? b : a) : mix(a, b, smoothstep(e - s / 2.0, e + s / 2.0, uv.x));)")},
    {"wipe-up", MAIN(R"(
  float s = uniforms.scalars.x;
  frag_color = s == 0.0 ? (uv.y < p ? b : a) : mix(b, a, smoothstep(p - s / 2.0, p + s / 2.0, uv.y));)")},
    {"wipe-down", MAIN(R"(
  float s = uniforms.scalars.x;
  float e = 1.0 - p;
  frag_color = s == 0.0 ? (uv.y > e ? b : a) : mix(a, b, smoothstep(e - s / 2.0, e + s / 2.0, uv.y));)")},
    {"zoom-in", MAIN(R"(
  frag_color = mix(A((uv - 0.5) / (1.0 + p * uniforms.scalars.x) + 0.5), b, p);)")},
    {"slow-zoom-in", MAIN(R"(
  vec4 z = B((uv - 0.5) / (1.0 + p * uniforms.scalars.x) + 0.5);
  float f = uniforms.scalars.y;
  if (f > 0.001 && p > 1.0 - f) z.a *= 1.0 - clamp((p - (1.0 - f)) / f, 0.0, 1.0);
  frag_color = z;)")},
    {"iris-circle", MAIN(R"(
  float s = uniforms.scalars.x;
  float r = p * 0.7071067811865476;
  float d = distance(uv, vec2(0.5));
  frag_color = s == 0.0 ? (d < r ? b : a) : mix(b, a, smoothstep(r - s / 2.0, r + s / 2.0, d));)")},
    {"iris-diamond", MAIN(R"(
  float s = uniforms.scalars.x;
  float r = p / 2.0;
  float d = abs(uv.x - 0.5) + abs(uv.y - 0.5);
  frag_color = s == 0.0 ? (d < r ? b : a) : mix(b, a, smoothstep(r - s / 4.0, r + s / 4.0, d));)")},
    {"barn-door", MAIN(R"(
  frag_color = abs(uv.y - 0.5) > 0.5 - p / 2.0 ? b : a;)")},
    {"split", MAIN(R"(
  frag_color = abs(uv.x - 0.5) > 0.5 - p / 2.0 ? b : a;)")},
    {"checker", MAIN(R"(
  float n = uniforms.scalars.x;
  vec2 centre = (floor(uv * n) + 0.5) / n;
  float delay = distance(centre, vec2(0.5)) / 0.7071067811865476 * 0.5;
  frag_color = clamp((p - delay) / max(0.001, 1.0 - delay), 0.0, 1.0) >= 0.5 ? b : a;)")},
    {"stripes", MAIN(R"(
  float q = uniforms.scalars.y < 0.5 ? uv.y : uv.x;
  float n = uniforms.scalars.x;
  float k = floor(q * n);
  float f = fract(q * n);
  float t = p * (n + 1.0);
  frag_color = (k < t - 1.0 || (k < t && f < fract(t))) ? b : a;)")},
    {"spin", MAIN(R"(
  frag_color = mix(A(rotate_about(uv, vec2(0.5), 2.0 * PI * p * uniforms.scalars.x)), b, p);)")},
    {"blur-dissolve", MAIN(R"(
  float bump = sin(PI * p);
  vec2 r = 4.0 * uniforms.scalars.x * bump / uniforms.resolution / 3.0;
  vec4 sum = vec4(0.0);
  for (int j = -3; j <= 3; ++j)
    for (int i = -3; i <= 3; ++i) {
      vec2 o = vec2(float(i), float(j)) * r;
      sum += A(uv + o) + B(uv + o);
    }
  vec4 m = sum / 98.0;
  frag_color = mix(mix(a, m, bump / 2.0), mix(b, m, bump / 2.0), smoothstep(0.0, 0.5, p));)")},
    {"pixelate-transition", MAIN(R"(
  float c = 1.0 + uniforms.scalars.x * sin(PI * p);
  vec2 cell = (floor(uv * uniforms.resolution / c) + 0.5) * c / uniforms.resolution;
  frag_color = mix(A(cell), B(cell), p);)")},
    {"flash", MAIN(R"(
  float k = 1.0 - 2.0 * abs(p - 0.5);
  frag_color = vec4(mix(a, b, p).rgb + uniforms.color.rgb * k * k * uniforms.scalars.x, 1.0);)")},
    {"dip-to-color", MAIN(R"(
  vec4 dip = vec4(uniforms.color.rgb, 1.0);
  frag_color = p < 0.5 ? mix(a, dip, 2.0 * p) : mix(dip, b, 2.0 * p - 1.0);)")},
    // ripple: at the exact centre the direction from it is 0 / 0; it is taken as no direction.
    {"ripple", MAIN(R"(
  vec2 d = uv - vec2(0.5);
  float w = sin(length(d) * uniforms.scalars.y - 2.0 * PI * p) * uniforms.scalars.x;
  vec2 o = safe_dir(d) * w * (1.0 - p);
  frag_color = mix(A(uv + o), B(uv - o * p), p);)")},
    {"clock-wipe", MAIN(R"(
  float s = uniforms.scalars.x;
  float theta = atan(uv.y - 0.5, uv.x - 0.5) + PI / 2.0;
  if (theta < 0.0) theta += 2.0 * PI;
  float sweep = 2.0 * PI * p;
  frag_color = s == 0.0 ? (theta < sweep ? b : a) : mix(b, a, smoothstep(sweep - 3.0 * s, sweep + 3.0 * s, theta));)")},
    {"venetian-blinds", MAIN(R"(
  float q = uniforms.scalars.y > 0.5 ? uv.y : uv.x;
  float n = uniforms.scalars.x;
  float k = floor(q * n);
  float f = fract(q * n);
  frag_color = f < p + 0.3 * fract(k / n) ? b : a;)")},
    // light-leak: (1 - 2|p - 0.5|)^1.5 has a negative base for a progress outside 0..1, where
    // GLSL's pow is undefined; the IEEE result there is NaN, written out as such.
    {"light-leak", MAIN(R"(
  float k = 1.0 - 2.0 * abs(p - 0.5);
  float k15 = k >= 0.0 ? k * sqrt(k) : uintBitsToFloat(0x7fc00000u);
  float d = distance(uv, vec2(1.0, 0.5));
  frag_color = vec4(mix(a, b, p).rgb + uniforms.color.rgb * k15 * uniforms.scalars.x * (1.0 - 0.8 * d), 1.0);)")},
    {"cut", MAIN(R"(
  frag_color = b;)")},
};

// Dividing the array's size by one element's size gives the row count, so adding or removing a row
// above needs no edit here. This has to stay after the initializer, which is what fixes the
// array's length; a declaration with empty brackets alone has no size to take. Code that walks the
// table by pointer needs this count, since the rows end without a sentinel entry.
const std::size_t kTellingCount = sizeof kTellingBodies / sizeof kTellingBodies[0];

}  // namespace transitions::detail
