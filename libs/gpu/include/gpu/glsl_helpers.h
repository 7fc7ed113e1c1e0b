/*
 * Holds one block of GLSL text for splicing into shader sources. The functions build on each
 * other: hash feeds vnoise, which fbm sums over four octaves, and hash also decides which cells or
 * columns dots and streaks fill. The text has no version line, inputs or uniforms, so it belongs
 * after a shader's header and before the code that calls it.
 */
#pragma once
// GLSL helpers that the effect and transition sources share: a hash, value noise and its
// octaves, screen blending, rotation, a safe direction, HSV to RGB, dot and streak fields.

namespace gpu {

// GLSL needs a function declared before its use, so hash must stay above its callers. The fbm
// weights 0.5, 0.25, 0.125 and 0.0625 add up to 0.9375, so its result stays below 1. safe_dir
// returns zero for lengths up to 1e-5 instead of dividing by them. In hsv_to_rgb, hue 0 at full
// saturation and value gives (1, 0, 0), and fract makes the hue wrap at 1.
inline constexpr const char* kGlslHelpers = R"(
const float PI = 3.14159265358979;
float luma(vec3 c) { return dot(c, vec3(0.2126, 0.7152, 0.0722)); }
float hash(vec2 p) { return fract(sin(dot(p, vec2(127.1, 311.7))) * 43758.5453); }
float vnoise(vec2 p) {
  vec2 i = floor(p);
  vec2 f = fract(p);
  f = f * f * (3.0 - 2.0 * f);
  return mix(mix(hash(i), hash(i + vec2(1.0, 0.0)), f.x), mix(hash(i + vec2(0.0, 1.0)), hash(i + vec2(1.0, 1.0)), f.x), f.y);
}
float fbm(vec2 p) {
  float s = 0.0;
  float a = 0.5;
  for (int i = 0; i < 4; ++i) {
    s += a * vnoise(p);
    p = p * 2.03 + vec2(1.7, 9.2);
    a *= 0.5;
  }
  return s;
}
vec3 screen(vec3 a, vec3 b) { return 1.0 - (1.0 - clamp(a, 0.0, 1.0)) * (1.0 - clamp(b, 0.0, 1.0)); }
vec2 rotate_about(vec2 uv, vec2 centre, float angle) {
  vec2 d = uv - centre;
  float c = cos(angle), s = sin(angle);
  return centre + vec2(c * d.x - s * d.y, s * d.x + c * d.y);
}
vec2 safe_dir(vec2 d) { float l = length(d); return l > 1e-5 ? d / l : vec2(0.0); }
vec3 hsv_to_rgb(vec3 c) {
  vec3 q = abs(fract(c.xxx + vec3(0.0, 2.0 / 3.0, 1.0 / 3.0)) * 6.0 - 3.0);
  return c.z * mix(vec3(1.0), clamp(q - 1.0, 0.0, 1.0), c.y);
}
// Round dots on a grid of `cells` (per unit), present in a `density` share of the cells.
float dots(vec2 uv, vec2 cells, float density, float size, float seed) {
  vec2 g = uv * cells;
  vec2 id = floor(g);
  if (hash(id + seed) > density) return 0.0;
  vec2 o = vec2(hash(id + seed + 1.7), hash(id + seed + 3.1)) * 0.6 + 0.2;
  return smoothstep(size, size * 0.3, length(fract(g) - o));
}
// Falling streaks: `cols` columns, each with a streak of `len` at a random height.
float streaks(vec2 uv, float cols, float len, float density, float slant, float seed) {
  vec2 q = vec2(uv.x + uv.y * slant, uv.y);
  float col = floor(q.x * cols);
  if (hash(vec2(col, seed)) > density) return 0.0;
  float x = fract(q.x * cols);
  float y = fract(q.y - hash(vec2(col, seed + 5.0)));
  return smoothstep(0.5, 0.2, abs(x - 0.5) * 2.0) * smoothstep(len, 0.0, y) * step(0.0, y);
}
)";

}  // namespace gpu
