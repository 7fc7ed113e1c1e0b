// Helpers of the generic effect sources. Distances are in texture coordinates unless a source
// reads the resolution, so that the fixed looks read no uniform at all.
#include "sources.h"

namespace effects::detail {

// Gives the generic bodies their sampler, colour adjustments, blurs and edge measures. The blurs
// build on src, and the colour and edge helpers on luma; luma, hash, rotate_about, hsv_to_rgb and
// PI have to be declared before this text, since GLSL needs a name before its use. The radii are
// half-widths: box_blur with r = 0.06 reads at -0.06, -0.03, 0, 0.03 and 0.06 on each axis, 25
// fetches at any radius. A larger radius therefore costs no more but spreads the taps further
// apart.
const char* const kGenericPrelude = R"(
vec4 src(vec2 uv) { return texture(input_texture, uv); }
vec3 saturate_by(vec3 c, float f) { return mix(vec3(luma(c)), c, f); }
vec3 contrast_by(vec3 c, float f) { return (c - 0.5) * f + 0.5; }
float vignette_mask(vec2 uv, float inner, float outer) { return 1.0 - smoothstep(inner, outer, distance(uv, vec2(0.5))); }
// A 5 x 5 box of taps over [-r, r] in both axes.
vec4 box_blur(vec2 uv, vec2 r) {
  vec4 s = vec4(0.0);
  for (int y = -2; y <= 2; ++y)
    for (int x = -2; x <= 2; ++x) s += src(uv + vec2(float(x), float(y)) * 0.5 * r);
  return s / 25.0;
}
// Nine taps along the segment from uv - d to uv + d.
vec4 line_blur(vec2 uv, vec2 d) {
  vec4 s = vec4(0.0);
  for (int i = -4; i <= 4; ++i) s += src(uv + d * float(i) / 4.0);
  return s / 9.0;
}
// Ten taps from uv towards `centre`, the last `amount` of the way.
vec4 zoom_blur_at(vec2 uv, vec2 centre, float amount) {
  vec4 s = vec4(0.0);
  for (int i = 0; i < 10; ++i) s += src(mix(uv, centre, amount * float(i) / 9.0));
  return s / 10.0;
}
// Nine taps along an arc of `angle` radians about `centre`.
vec4 spin_blur(vec2 uv, vec2 centre, float angle) {
  vec4 s = vec4(0.0);
  for (int i = -4; i <= 4; ++i) s += src(rotate_about(uv, centre, angle * float(i) / 4.0));
  return s / 9.0;
}
// The bright part above `threshold`, blurred over r.
vec3 bloom(vec2 uv, vec2 r, float threshold) {
  vec3 s = vec3(0.0);
  for (int y = -2; y <= 2; ++y)
    for (int x = -2; x <= 2; ++x) s += max(src(uv + vec2(float(x), float(y)) * 0.5 * r).rgb - threshold, 0.0);
  return s / 25.0 / max(1.0 - threshold, 0.05);
}
// Four-pointed stars on a grid.
float stars(vec2 uv, vec2 cells, float density, float seed) {
  vec2 g = uv * cells;
  vec2 id = floor(g);
  if (hash(id + seed) > density) return 0.0;
  vec2 d = abs(fract(g) - 0.5);
  float core = smoothstep(0.25, 0.0, length(d));
  float arms = smoothstep(0.06, 0.0, min(d.x, d.y)) * smoothstep(0.5, 0.0, max(d.x, d.y));
  return clamp(core + arms, 0.0, 1.0);
}
vec3 rgb_to_hsv(vec3 c) {
  vec4 k = vec4(0.0, -1.0 / 3.0, 2.0 / 3.0, -1.0);
  vec4 p = mix(vec4(c.bg, k.wz), vec4(c.gb, k.xy), step(c.b, c.g));
  vec4 q = mix(vec4(p.xyw, c.r), vec4(c.r, p.yzx), step(p.x, c.r));
  float d = q.x - min(q.w, q.y);
  return vec3(abs(q.z + (q.w - q.y) / (6.0 * d + 1e-10)), d / (q.x + 1e-10), q.x);
}
vec3 hue_shift(vec3 c, float turns) {
  vec3 h = rgb_to_hsv(c);
  return hsv_to_rgb(vec3(fract(h.x + turns), h.y, h.z));
}
// Luma edges measured over `r` in texture coordinates.
float edges(vec2 uv, vec2 r) {
  float gx = luma(src(uv + vec2(r.x, 0.0)).rgb) - luma(src(uv - vec2(r.x, 0.0)).rgb);
  float gy = luma(src(uv + vec2(0.0, r.y)).rgb) - luma(src(uv - vec2(0.0, r.y)).rgb);
  return sqrt(gx * gx + gy * gy);
}
// Alpha edges: how much coverage the neighbourhood has that the pixel lacks.
float alpha_rim(vec2 uv, vec2 r) {
  float a = 0.0;
  for (int i = 0; i < 8; ++i) {
    float t = float(i) * PI / 4.0;
    a = max(a, src(uv + vec2(cos(t), sin(t)) * r).a);
  }
  return max(a - src(uv).a, 0.0);
}
)";

}  // namespace effects::detail
