#include "sources.h"

namespace transitions::detail {

// `reveal(field, p, soft)` is 0 everywhere at p = 0 and 1 everywhere at p = 1 for a field in
// 0..1, so a mask transition starts on A and ends on B whatever its shape; `bell(p)` is 0 at
// both ends, so distortions and overlays vanish there.
const char* const kPrelude = R"(
vec4 A(vec2 uv) { return texture(texture_a, uv); }
vec4 B(vec2 uv) { return texture(texture_b, uv); }
float bell(float p) { return 4.0 * p * (1.0 - p); }
float reveal(float field, float p, float soft) { return clamp((p * (1.0 + soft) - field) / soft, 0.0, 1.0); }
float inside(vec2 uv) { return step(0.0, uv.x) * step(uv.x, 1.0) * step(0.0, uv.y) * step(uv.y, 1.0); }
vec2 zoom(vec2 uv, float f) { return vec2(0.5) + (uv - 0.5) / f; }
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
float edges(sampler2D t, vec2 uv, vec2 r) {
  float gx = luma(texture(t, uv + vec2(r.x, 0.0)).rgb) - luma(texture(t, uv - vec2(r.x, 0.0)).rgb);
  float gy = luma(texture(t, uv + vec2(0.0, r.y)).rgb) - luma(texture(t, uv - vec2(0.0, r.y)).rgb);
  return sqrt(gx * gx + gy * gy);
}
)";

}  // namespace transitions::detail
