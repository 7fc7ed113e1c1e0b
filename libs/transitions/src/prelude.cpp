#include "sources.h"

namespace transitions::detail {

// `reveal(field, p, soft)` is 0 everywhere at p = 0 and 1 everywhere at p = 1 for a field in
// 0..1, so a mask transition starts on A and ends on B whatever its shape; `bell(p)` is 0 at
// both ends, so distortions and overlays vanish there.
const char* const kPrelude = R"(
const float PI = 3.14159265358979;
vec4 A(vec2 uv) { return texture(texture_a, uv); }
vec4 B(vec2 uv) { return texture(texture_b, uv); }
float bell(float p) { return 4.0 * p * (1.0 - p); }
float reveal(float field, float p, float soft) { return clamp((p * (1.0 + soft) - field) / soft, 0.0, 1.0); }
float inside(vec2 uv) { return step(0.0, uv.x) * step(uv.x, 1.0) * step(0.0, uv.y) * step(uv.y, 1.0); }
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
vec2 zoom(vec2 uv, float f) { return vec2(0.5) + (uv - 0.5) / f; }
vec2 rotate_about(vec2 uv, vec2 centre, float angle) {
  vec2 d = uv - centre;
  float c = cos(angle), s = sin(angle);
  return centre + vec2(c * d.x - s * d.y, s * d.x + c * d.y);
}
vec2 safe_dir(vec2 d) { float l = length(d); return l > 1e-5 ? d / l : vec2(0.0); }
vec3 screen(vec3 a, vec3 b) { return 1.0 - (1.0 - clamp(a, 0.0, 1.0)) * (1.0 - clamp(b, 0.0, 1.0)); }
vec4 box5(sampler2D t, vec2 uv, vec2 r) {
  vec4 s = vec4(0.0);
  for (int y = -2; y <= 2; ++y)
    for (int x = -2; x <= 2; ++x) s += texture(t, uv + vec2(float(x), float(y)) * 0.5 * r);
  return s / 25.0;
}
vec4 line9(sampler2D t, vec2 uv, vec2 d) {
  vec4 s = vec4(0.0);
  for (int i = -4; i <= 4; ++i) s += texture(t, uv + d * float(i) / 4.0);
  return s / 9.0;
}
vec4 zoom_blur(sampler2D t, vec2 uv, vec2 centre, float amount) {
  vec4 s = vec4(0.0);
  for (int i = 0; i < 10; ++i) s += texture(t, mix(uv, centre, amount * float(i) / 9.0));
  return s / 10.0;
}
vec4 spin_blur(sampler2D t, vec2 uv, vec2 centre, float angle) {
  vec4 s = vec4(0.0);
  for (int i = -4; i <= 4; ++i) s += texture(t, rotate_about(uv, centre, angle * float(i) / 4.0));
  return s / 9.0;
}
float dots(vec2 uv, vec2 cells, float density, float size, float seed) {
  vec2 g = uv * cells;
  vec2 id = floor(g);
  if (hash(id + seed) > density) return 0.0;
  vec2 o = vec2(hash(id + seed + 1.7), hash(id + seed + 3.1)) * 0.6 + 0.2;
  return smoothstep(size, size * 0.3, length(fract(g) - o));
}
float streaks(vec2 uv, float cols, float len, float density, float slant, float seed) {
  vec2 q = vec2(uv.x + uv.y * slant, uv.y);
  float col = floor(q.x * cols);
  if (hash(vec2(col, seed)) > density) return 0.0;
  float x = fract(q.x * cols);
  float y = fract(q.y - hash(vec2(col, seed + 5.0)));
  return smoothstep(0.5, 0.2, abs(x - 0.5) * 2.0) * smoothstep(len, 0.0, y);
}
vec3 hsv_to_rgb(vec3 c) {
  vec3 q = abs(fract(c.xxx + vec3(0.0, 2.0 / 3.0, 1.0 / 3.0)) * 6.0 - 3.0);
  return c.z * mix(vec3(1.0), clamp(q - 1.0, 0.0, 1.0), c.y);
}
float edges(sampler2D t, vec2 uv, vec2 r) {
  float gx = luma(texture(t, uv + vec2(r.x, 0.0)).rgb) - luma(texture(t, uv - vec2(r.x, 0.0)).rgb);
  float gy = luma(texture(t, uv + vec2(0.0, r.y)).rgb) - luma(texture(t, uv - vec2(0.0, r.y)).rgb);
  return sqrt(gx * gx + gy * gy);
}
)";

}  // namespace transitions::detail
