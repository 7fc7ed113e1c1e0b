// The classic, grading and matte rows: each computes its formula on straight alpha and keeps
// the input alpha unless its formula says otherwise.
#include "sources.h"

namespace effects::detail {

// Supplies the GLSL helpers that the rows of kBodies call by name: a one-fetch sampler, a luma, a
// smooth step, a power and the HSL pair. GLSL needs a function declared before its use, so this
// text has to stand ahead of a body in the assembled source. The bodies then share these names: a
// body that adds a helper of its own, as noise does with hash, must pick one that does not clash.
// The two blur sources call none of the helpers and read the texture directly.
const char* const kClassicPrelude = R"(
vec4 sample_at(vec2 uv) { return texture(input_texture, uv); }
float luma709(vec3 c) { return dot(c, vec3(0.2126, 0.7152, 0.0722)); }
// GLSL leaves smoothstep undefined for edge0 >= edge1; this is the polynomial for any edges.
float smooth_step(float e0, float e1, float x) {
  float t = clamp((x - e0) / (e1 - e0), 0.0, 1.0);
  return t * t * (3.0 - 2.0 * t);
}
const float kInf = uintBitsToFloat(0x7f800000u);
// x^y for x >= 0 as IEEE arithmetic gives it. GLSL leaves pow undefined for x = 0 with y <= 0
// and gives no promise for an infinite y, both of which the grading formulas can reach.
float ieee_pow(float x, float y) {
  if (y == 0.0 || x == 1.0) return 1.0;
  if (x == 0.0) return y > 0.0 ? 0.0 : kInf;
  if (isinf(y)) return (x < 1.0) == (y > 0.0) ? 0.0 : kInf;
  return exp2(y * log2(x));
}
vec3 rgb_to_hsl(vec3 c) {
  float hi = max(c.r, max(c.g, c.b));
  float lo = min(c.r, min(c.g, c.b));
  float l = (hi + lo) * 0.5;
  float d = hi - lo;
  if (d < 0.00001) return vec3(0.0, 0.0, l);
  float s = l > 0.5 ? d / (2.0 - hi - lo) : d / (hi + lo);
  float h;
  if (hi == c.r) {
    h = (c.g - c.b) / d + (c.g < c.b ? 6.0 : 0.0);
  } else if (hi == c.g) {
    h = (c.b - c.r) / d + 2.0;
  } else {
    h = (c.r - c.g) / d + 4.0;
  }
  return vec3(h / 6.0, s, l);
}
float hue_to_channel(float p, float q, float t) {
  if (t < 0.0) t += 1.0;
  if (t > 1.0) t -= 1.0;
  if (t < 1.0 / 6.0) return p + (q - p) * 6.0 * t;
  if (t < 0.5) return q;
  if (t < 2.0 / 3.0) return p + (q - p) * (2.0 / 3.0 - t) * 6.0;
  return p;
}
vec3 hsl_to_rgb(vec3 hsl) {
  if (hsl.y <= 0.0) return vec3(hsl.z);
  float q = hsl.z < 0.5 ? hsl.z * (1.0 + hsl.y) : hsl.z + hsl.y - hsl.z * hsl.y;
  float p = 2.0 * hsl.z - q;
  return vec3(hue_to_channel(p, q, hsl.x + 1.0 / 3.0), hue_to_channel(p, q, hsl.x), hue_to_channel(p, q, hsl.x - 1.0 / 3.0));
}
)";

namespace {

// Each row pairs an effect name with a GLSL text that holds its own main, so two rows may define
// the same helper, as edge-detect and emboss do with red_at. The uniforms have no fixed meaning
// across rows: scalars.x is a factor in one, an amount to mix in another and sigma in the blur.
// The neutral value differs too. Brightness, contrast and saturation leave the colour alone at 1,
// while the rows that end in mix(c.rgb, ..., scalars.x) do so at 0. Check the row's formula before
// reusing a default from another.
constexpr Body kBodies[] = {
    // gaussian-blur: 61 taps at k * step texels, weights normalised. The weights
    // exp(-(k step)^2 / (2 sigma^2)) follow from the centre outwards by the recurrence
    // w(k+1) = w(k) r(k), r(k+1) = r(k) c, so a fragment pays two exponentials, not 61. Taps
    // beyond 4 sigma are left out: together they weigh 6e-5 of the whole, under a fiftieth of an
    // 8-bit step, and each fetch is what a pass costs on a software rasteriser. Neighbouring taps k and k+1 are read as one: the linear sampler, fetching between them
    // at the point their weights divide, returns their weighted sum, so each side costs half the
    // fetches (exactly so at a step of one texel). Below a quarter of a step no tap is within 4
    // sigma and the centre alone is drawn (the identity): a tap whose weight underflows to 0
    // would divide 0 by 0 for its place.
    {"gaussian-blur", R"(
void main() {
  vec2 texel = 1.0 / uniforms.resolution;
  float sigma = max(uniforms.scalars.x, 0.0001);
  float step_size = uniforms.scalars.y;
  float q = step_size * step_size / (2.0 * sigma * sigma);
  vec2 delta = texel * uniforms.direction * step_size;
  vec4 sum = texture(input_texture, tex_coord);
  float total = 1.0;
  float w = 1.0;
  float r = exp(-q);
  float c = r * r;
  int taps = step_size == 0.0 ? 0 : int(min(30.0, floor(4.0 * sigma / abs(step_size))));
  for (int k = 1; k <= 30; k += 2) {
    if (k > taps) break;
    w *= r;
    r *= c;
    float w1 = w, w2 = 0.0;
    if (k + 1 <= taps) {
      w *= r;
      r *= c;
      w2 = w;
    }
    float pair = w1 + w2;
    vec2 offset = delta * ((float(k) * w1 + float(k + 1) * w2) / pair);
    sum += (texture(input_texture, tex_coord + offset) + texture(input_texture, tex_coord - offset)) * pair;
    total += 2.0 * pair;
  }
  frag_color = sum / total;
}
)"},
    {"brightness", R"(
void main() {
  vec4 c = sample_at(tex_coord);
  frag_color = vec4(c.rgb * uniforms.scalars.x, c.a);
}
)"},
    {"contrast", R"(
void main() {
  vec4 c = sample_at(tex_coord);
  frag_color = vec4((c.rgb - 0.5) * uniforms.scalars.x + 0.5, c.a);
}
)"},
    {"saturation", R"(
void main() {
  vec4 c = sample_at(tex_coord);
  frag_color = vec4(mix(vec3(luma709(c.rgb)), c.rgb, uniforms.scalars.x), c.a);
}
)"},
    {"grayscale", R"(
void main() {
  vec4 c = sample_at(tex_coord);
  frag_color = vec4(mix(c.rgb, vec3(luma709(c.rgb)), uniforms.scalars.x), c.a);
}
)"},
    {"sepia", R"(
void main() {
  vec4 c = sample_at(tex_coord);
  vec3 s = vec3(dot(c.rgb, vec3(0.393, 0.769, 0.189)), dot(c.rgb, vec3(0.349, 0.686, 0.168)),
                dot(c.rgb, vec3(0.272, 0.534, 0.131)));
  frag_color = vec4(mix(c.rgb, s, uniforms.scalars.x), c.a);
}
)"},
    {"invert", R"(
void main() {
  vec4 c = sample_at(tex_coord);
  frag_color = vec4(mix(c.rgb, vec3(1.0) - c.rgb, uniforms.scalars.x), c.a);
}
)"},
    {"hue-rotate", R"(
void main() {
  vec4 c = sample_at(tex_coord);
  float co = cos(uniforms.scalars.x);
  float si = sin(uniforms.scalars.x);
  vec3 o;
  o.r = co * c.r + (0.2126 * (1.0 - co) - 0.0722 * si) * c.g + (0.2126 * (1.0 - co) + 0.9278 * si) * c.b;
  o.g = (0.7152 * (1.0 - co) + 0.0722 * si) * c.r + co * c.g + (0.7152 * (1.0 - co) - 0.7152 * si) * c.b;
  o.b = (0.0722 * (1.0 - co) - 0.9278 * si) * c.r + (0.0722 * (1.0 - co) + 0.7152 * si) * c.g + co * c.b;
  frag_color = vec4(o, c.a);
}
)"},
    {"vignette", R"(
void main() {
  vec4 c = sample_at(tex_coord);
  float d = distance(tex_coord, vec2(0.5));
  float r = max(uniforms.scalars.y, 0.001);
  frag_color = vec4(c.rgb * (1.0 - smooth_step(r - 0.1, r + 0.1, d * uniforms.scalars.x)), c.a);
}
)"},
    {"pixelate", R"(
void main() {
  float n = uniforms.scalars.x;
  frag_color = sample_at(floor(tex_coord * n) / n);
}
)"},
    {"sharpen", R"(
void main() {
  vec2 t = 1.0 / uniforms.resolution;
  vec4 c = sample_at(tex_coord);
  vec3 edge = 4.0 * c.rgb - sample_at(tex_coord - vec2(0.0, t.y)).rgb - sample_at(tex_coord + vec2(0.0, t.y)).rgb -
              sample_at(tex_coord - vec2(t.x, 0.0)).rgb - sample_at(tex_coord + vec2(t.x, 0.0)).rgb;
  frag_color = vec4(clamp(c.rgb + edge * uniforms.scalars.x, 0.0, 1.0), c.a);
}
)"},
    {"noise", R"(
float hash(vec2 p) {
  vec2 q = p * 0.1031;
  q = q + 1.0 / (q + 1.0);
  float h0 = q.x * q.y;
  return fract(h0 * h0 * (31.0 * h0 + 1.0));
}
void main() {
  vec4 c = sample_at(tex_coord);
  float h = hash(tex_coord * uniforms.resolution + uniforms.scalars.y);
  frag_color = vec4(mix(c.rgb, vec3(h), uniforms.scalars.x), c.a);
}
)"},
    {"chromatic-aberration", R"(
void main() {
  vec2 o = vec2(uniforms.scalars.x / uniforms.resolution.x, 0.0);
  vec4 c = sample_at(tex_coord);
  frag_color = vec4(sample_at(tex_coord + o).r, c.g, sample_at(tex_coord - o).b, c.a);
}
)"},
    {"glow", R"(
void main() {
  vec2 t = 1.0 / uniforms.resolution;
  vec4 c = sample_at(tex_coord);
  vec4 sum = vec4(0.0);
  float total = 0.0;
  for (int i = -6; i <= 6; ++i) {
    float w = exp(-float(i * i) / 32.0);
    sum += sample_at(tex_coord + float(i) * t * vec2(4.0)) * w;
    total += w;
  }
  vec4 blurred = sum / total;
  frag_color = vec4(clamp(c.rgb + blurred.rgb * uniforms.scalars.x, 0.0, 1.0), c.a);
}
)"},
    {"edge-detect", R"(
float red_at(vec2 t, float x, float y) { return sample_at(tex_coord + t * vec2(x, y)).r; }
void main() {
  vec2 t = 1.0 / uniforms.resolution;
  float tl = red_at(t, -1.0, -1.0), tc = red_at(t, 0.0, -1.0), tr = red_at(t, 1.0, -1.0);
  float ml = red_at(t, -1.0, 0.0), mr = red_at(t, 1.0, 0.0);
  float bl = red_at(t, -1.0, 1.0), bc = red_at(t, 0.0, 1.0), br = red_at(t, 1.0, 1.0);
  float gx = (tr + 2.0 * mr + br) - (tl + 2.0 * ml + bl);
  float gy = (tl + 2.0 * tc + tr) - (bl + 2.0 * bc + br);
  frag_color = vec4(vec3(sqrt(gx * gx + gy * gy) * uniforms.scalars.x), sample_at(tex_coord).a);
}
)"},
    {"emboss", R"(
float red_at(vec2 t, float x, float y) { return sample_at(tex_coord + t * vec2(x, y)).r; }
void main() {
  vec2 t = 1.0 / uniforms.resolution;
  vec4 c = sample_at(tex_coord);
  float e = -red_at(t, -1.0, -1.0) - 2.0 * red_at(t, 0.0, -1.0) - red_at(t, 1.0, -1.0) + red_at(t, -1.0, 0.0) +
            2.0 * c.r + red_at(t, 1.0, 0.0);
  float k = uniforms.scalars.x;
  frag_color = vec4(mix(c.rgb, vec3(e * k + 0.5), k), c.a);
}
)"},
    {"posterize", R"(
void main() {
  vec4 c = sample_at(tex_coord);
  float n = uniforms.scalars.x;
  frag_color = vec4(floor(c.rgb * n + 0.5) / n, c.a);
}
)"},
    {"glitch", R"(
void main() {
  vec2 o = vec2(uniforms.scalars.y / uniforms.resolution.x, 0.0);
  vec4 c = sample_at(tex_coord);
  vec3 shifted = vec3(sample_at(tex_coord + o).r, c.g, sample_at(tex_coord - o).b);
  frag_color = vec4(mix(c.rgb, shifted, uniforms.scalars.x), c.a);
}
)"},
    {"kaleidoscope", R"(
void main() {
  const float kPi = 3.14159265358979;
  vec4 c = sample_at(tex_coord);
  vec2 d = tex_coord - vec2(0.5);
  float radius = length(d);
  float s = 2.0 * kPi / uniforms.scalars.y;
  float theta = atan(d.y, d.x);
  float w = theta - s * floor(theta / s);
  float m = s * floor(theta / s) + ((s - w) - s * floor((s - w) / s));
  vec4 k = sample_at(vec2(0.5) + radius * vec2(cos(m), sin(m)));
  frag_color = vec4(mix(c.rgb, k.rgb, uniforms.scalars.x), c.a);
}
)"},
    {"mirror", R"(
void main() {
  vec4 c = sample_at(tex_coord);
  vec4 m = sample_at(vec2(1.0 - tex_coord.x, tex_coord.y));
  frag_color = vec4(mix(c.rgb, m.rgb, uniforms.scalars.x), c.a);
}
)"},
    {"scanlines", R"(
void main() {
  vec4 c = sample_at(tex_coord);
  float line = sin(tex_coord.y * uniforms.scalars.y) * 0.5 + 0.5;
  frag_color = vec4(c.rgb * mix(1.0, line, uniforms.scalars.x), c.a);
}
)"},
    {"color-temperature", R"(
vec3 to_linear(vec3 c) {
  vec3 lo = c / 12.92;
  vec3 hi = vec3(ieee_pow((c.r + 0.055) / 1.055, 2.4), ieee_pow((c.g + 0.055) / 1.055, 2.4),
                 ieee_pow((c.b + 0.055) / 1.055, 2.4));
  return mix(hi, lo, vec3(lessThan(c, vec3(0.04045))));
}
vec3 to_srgb(vec3 c) {
  vec3 lo = c * 12.92;
  vec3 hi = 1.055 * vec3(ieee_pow(max(c.r, 0.0), 1.0 / 2.4), ieee_pow(max(c.g, 0.0), 1.0 / 2.4),
                         ieee_pow(max(c.b, 0.0), 1.0 / 2.4)) - 0.055;
  return mix(hi, lo, vec3(lessThan(c, vec3(0.0031308))));
}
void main() {
  vec4 c = sample_at(tex_coord);
  float temperature = uniforms.scalars.x;
  float tint = uniforms.scalars.y;
  vec3 lin = to_linear(c.rgb);
  lin *= mix(vec3(0.6, 0.8, 1.0), vec3(1.0, 0.8, 0.6), temperature * 0.5 + 0.5);
  lin *= vec3(1.0, 1.0 + 0.1 * tint, 1.0 - 0.1 * tint);
  frag_color = vec4(clamp(to_srgb(lin), 0.0, 1.0), c.a);
}
)"},
    {"duotone", R"(
void main() {
  vec4 c = sample_at(tex_coord);
  float l = dot(c.rgb, vec3(0.299, 0.587, 0.114));
  vec3 tone = mix(vec3(0.1, 0.05, 0.2), vec3(1.0, 0.85, 0.6), l);
  frag_color = vec4(mix(c.rgb, tone, uniforms.scalars.x), c.a);
}
)"},
    {"exposure", R"(
void main() {
  vec4 c = sample_at(tex_coord);
  frag_color = vec4(vec3(1.0) - exp2(-c.rgb * uniforms.scalars.x), c.a);
}
)"},
    {"highlights-shadows", R"(
void main() {
  vec4 c = sample_at(tex_coord);
  float l = luma709(c.rgb);
  vec3 o = c.rgb + uniforms.scalars.x * smooth_step(0.5, 1.0, l) + uniforms.scalars.y * smooth_step(0.5, 0.0, l);
  frag_color = vec4(clamp(o, 0.0, 1.0), c.a);
}
)"},
    {"vibrance", R"(
void main() {
  vec4 c = sample_at(tex_coord);
  float hi = max(c.r, max(c.g, c.b));
  float lo = min(c.r, min(c.g, c.b));
  float sat = (hi - lo) / (hi + 0.0001);
  float avg = (c.r + c.g + c.b) / 3.0;
  vec3 o = mix(vec3(avg), c.rgb, 1.0 + uniforms.scalars.x * (1.0 - sat));
  frag_color = vec4(clamp(o, 0.0, 1.0), c.a);
}
)"},
    {"clarity", R"(
void main() {
  vec2 t = 1.0 / uniforms.resolution;
  vec4 c = sample_at(tex_coord);
  vec3 mean = (sample_at(tex_coord - vec2(0.0, t.y)).rgb + sample_at(tex_coord + vec2(0.0, t.y)).rgb +
               sample_at(tex_coord - vec2(t.x, 0.0)).rgb + sample_at(tex_coord + vec2(t.x, 0.0)).rgb) / 4.0;
  frag_color = vec4(clamp(c.rgb + (c.rgb - mean) * uniforms.scalars.x, 0.0, 1.0), c.a);
}
)"},
    {"levels", R"(
void main() {
  vec4 c = sample_at(tex_coord);
  float l = luma709(c.rgb);
  float sw = 1.0 - smooth_step(0.0, 0.4, l);
  float hw = smooth_step(0.6, 1.0, l);
  float mw = 1.0 - sw - hw;
  vec3 o = c.rgb + uniforms.scalars.x * sw + uniforms.scalars.y * mw + uniforms.scalars.z * hw;
  frag_color = vec4(clamp(o, 0.0, 1.0), c.a);
}
)"},
    // dehaze: at u_dehaze = -1 the exponent 1 / (1 + dehaze) is infinite, below it negative, and
    // a black pixel then raises 0 to it: ieee_pow gives the IEEE results (0 or infinity), and a
    // zero divisor gives an explicit infinity instead of GLSL's unspecified quotient.
    {"dehaze", R"(
void main() {
  vec4 c = sample_at(tex_coord);
  float d = uniforms.scalars.x;
  float e = 1.0 + d == 0.0 ? kInf : 1.0 / (1.0 + d);
  vec3 clean = c.rgb / max(ieee_pow(luma709(c.rgb), e), 0.001);
  frag_color = vec4(clamp(mix(c.rgb, clean, clamp(abs(d), 0.0, 1.0)), 0.0, 1.0), c.a);
}
)"},
    {"curves-rgb", R"(
vec4 entry(float c) {
  float t = clamp(c, 0.0, 1.0) * 32.0;
  float i0 = floor(t);
  int i = int(i0);
  return mix(uniforms.lut[i], uniforms.lut[min(i + 1, 32)], t - i0);
}
void main() {
  vec4 c = sample_at(tex_coord);
  vec3 curve = vec3(entry(c.r).x, entry(c.g).y, entry(c.b).z);
  frag_color = vec4(mix(c.rgb, clamp(curve, 0.0, 1.0), clamp(uniforms.scalars.x, 0.0, 1.0)), c.a);
}
)"},
    // lift-gamma-gain: the base is clamped to 0..1 and the exponent 1 / max(gamma, 0.05) is
    // positive, but an infinite gamma makes it 0 and raises 0 to 0, which GLSL's pow leaves
    // undefined: ieee_pow gives 1.
    {"lift-gamma-gain", R"(
void main() {
  vec4 c = sample_at(tex_coord);
  vec3 base = clamp(c.rgb * uniforms.gain.rgb + uniforms.lift.rgb * (1.0 - c.rgb), 0.0, 1.0);
  vec3 e = 1.0 / max(uniforms.gamma.rgb, vec3(0.05));
  vec3 g = vec3(ieee_pow(base.r, e.r), ieee_pow(base.g, e.g), ieee_pow(base.b, e.b));
  frag_color = vec4(mix(c.rgb, clamp(g, 0.0, 1.0), clamp(uniforms.scalars.x, 0.0, 1.0)), c.a);
}
)"},
    {"hsl-secondary", R"(
float range_weight(float v, float lo, float hi, float s) {
  return clamp(min(smooth_step(lo - s, lo + s, v), 1.0 - smooth_step(hi - s, hi + s, v)), 0.0, 1.0);
}
void main() {
  vec4 c = sample_at(tex_coord);
  vec3 hsl = rgb_to_hsl(c.rgb);
  float hue_center = uniforms.qualifier0.x;
  float hue_width = uniforms.qualifier0.y;
  float hue_weight = 1.0;
  if (hue_width < 359.9) {
    float d = abs(hsl.x * 360.0 - hue_center);
    d = d - 360.0 * floor(d / 360.0);
    d = min(d, 360.0 - d);
    float h = max(hue_width / 2.0, 0.0);
    hue_weight = 1.0 - smooth_step(h, h + max(uniforms.qualifier0.z, 0.0001), d);
  }
  float s = max(uniforms.qualifier0.w, 0.0001);
  float sat_weight = range_weight(hsl.y, uniforms.qualifier1.x, uniforms.qualifier1.y, s);
  float lum_weight = range_weight(hsl.z, uniforms.qualifier1.z, uniforms.qualifier1.w, s);
  float weight = hue_weight * sat_weight * lum_weight * clamp(uniforms.scalars.x, 0.0, 1.0);
  vec3 corrected = hsl_to_rgb(vec3(fract(hsl.x + uniforms.scalars.y / 360.0),
                                   clamp(hsl.y * max(uniforms.scalars.z, 0.0), 0.0, 1.0),
                                   clamp(hsl.z * max(uniforms.scalars.w, 0.0), 0.0, 1.0)));
  frag_color = vec4(clamp(mix(c.rgb, corrected, weight), 0.0, 1.0), c.a);
}
)"},
    {"hue-curves", R"(
void main() {
  vec4 c = sample_at(tex_coord);
  vec3 hsl = rgb_to_hsl(c.rgb);
  float t = fract(hsl.x) * 32.0;
  float i0 = floor(t);
  int i = int(i0);
  vec4 e = mix(uniforms.lut[i], uniforms.lut[min(i + 1, 32)], t - i0);
  vec3 corrected = hsl_to_rgb(vec3(fract(hsl.x + e.x / 360.0), clamp(hsl.y * max(e.y, 0.0), 0.0, 1.0),
                                   clamp(hsl.z * max(e.z, 0.0), 0.0, 1.0)));
  float weight = clamp(uniforms.scalars.x, 0.0, 1.0) * smooth_step(0.0, 0.08, hsl.y);
  frag_color = vec4(clamp(mix(c.rgb, corrected, weight), 0.0, 1.0), c.a);
}
)"},
    {"core-matte", R"(
void main() {
  vec4 c = sample_at(tex_coord);
  vec2 centre = uniforms.direction;
  vec2 half_size = uniforms.scalars.xy / 2.0;
  float f = max(uniforms.scalars.z, 0.0005);
  float coverage = (1.0 - smooth_step(half_size.x - f, half_size.x + f, abs(tex_coord.x - centre.x))) *
                   (1.0 - smooth_step(half_size.y - f, half_size.y + f, abs(tex_coord.y - centre.y)));
  frag_color = vec4(c.rgb, max(c.a, coverage));
}
)"},
};

}  // namespace

// The span views a constant array, so it stays valid for the whole run and takes its length from
// the table. The gaussian-blur row found through it is the general one. The whole-texel source
// that follows is a separate string because it needs TAPS defined before it compiles, and it fits
// only passes that blur_reads_whole_texels accepts. Its ivec2 conversion drops fractions, so a
// direction of (1, 0) with step 0.5 would give a delta of 0 and every tap would read the centre.
std::span<const Body> classic_bodies() { return kBodies; }

// The gaussian-blur row for a pass whose taps all land on whole texels of an input of the
// pass's own size: every tap read as it is. A software rasteriser filters a linear fetch in
// full arithmetic from four texels, so two plain fetches cost it well under the one filtered
// fetch of a pair (about a third of the time, for the same sum within a step). TAPS, the taps a
// side (blur_tap_count), is the program's own.
const char* const kGaussianWholeTexels = R"(
void main() {
  float sigma = max(uniforms.scalars.x, 0.0001);
  float step_size = uniforms.scalars.y;
  float q = step_size * step_size / (2.0 * sigma * sigma);
  ivec2 p = ivec2(gl_FragCoord.xy);
  ivec2 delta = ivec2(uniforms.direction * step_size);
  ivec2 last = textureSize(input_texture, 0) - 1;
  vec4 sum = texelFetch(input_texture, p, 0);
  float total = 1.0;
  float w = 1.0;
  float r = exp(-q);
  float c = r * r;
  for (int k = 1; k <= TAPS; ++k) {
    w *= r;
    r *= c;
    sum += (texelFetch(input_texture, clamp(p + delta * k, ivec2(0), last), 0) +
            texelFetch(input_texture, clamp(p - delta * k, ivec2(0), last), 0)) * w;
    total += 2.0 * w;
  }
  frag_color = sum / total;
}
)";

}  // namespace effects::detail
