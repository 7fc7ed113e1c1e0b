// The generic effect sources, one per distinct look, under the first row that uses it. The
// sources read only the uniforms their rows are given (progress, scalars.x, resolution or
// color, as each look needs); the fixed looks read none and carry their strengths in the text.
#include "sources.h"

namespace effects::detail {
namespace {

// Wraps a body in main and declares uv and c ahead of it, so a body must not declare either again
// at its top level. The text sits inside main, where GLSL allows no function definitions, so a
// helper has to go in the prelude. The pieces join because adjacent string literals are
// concatenated, which means the argument must be a literal; commas inside the raw string do not
// split it. The fetch into c is written for each row, also for those such as blur-2 that do not
// use it.
#define MAIN(body) "\nvoid main() {\n  vec2 uv = tex_coord;\n  vec4 c = src(uv);\n" body "\n}\n"

// Rows here own their source; kShared points further names at some of them. An edit to 3d-zoom,
// cheek-blush or another row named there changes the look of its sharers too, so search kShared
// for the name first. Names are matched as plain strings, and renaming a row here needs the same
// change in the second place of its pairs.
constexpr Body kGenericBodies[] = {
    {"3d-zoom", MAIN(R"(
  frag_color = src(uv + vec2(sin(uv.y * 30.0 + uniforms.progress * 10.0) * uniforms.scalars.x * 0.01, 0.0));)")},
    {"auto-fill", MAIN(R"(
  vec3 fill = box_blur(vec2(0.5) + (uv - 0.5) * 0.8, vec2(0.06)).rgb * 0.85;
  frag_color = vec4(mix(fill, c.rgb, c.a), 1.0);)")},
    {"background-blur", MAIN(R"(
  float m = smoothstep(0.12, 0.4, distance(uv, vec2(0.5)));
  frag_color = mix(c, box_blur(uv, vec2(0.05)), m);)")},
    {"blur-2", MAIN(R"(
  frag_color = box_blur(uv, vec2(0.035));)")},
    {"body-blur", MAIN(R"(
  frag_color = mix(c, box_blur(uv, vec2(0.06, 0.08)), 0.75);)")},
    {"body-mask", MAIN(R"(
  float m = 1.0 - smoothstep(0.25, 0.42, length((uv - vec2(0.5)) * vec2(1.0, 0.8)));
  frag_color = vec4(mix(vec3(luma(c.rgb)) * 0.35, c.rgb, m), c.a);)")},
    {"body-soft-glow", MAIN(R"(
  vec2 t = 3.0 / uniforms.resolution;
  vec3 g = bloom(uv, t * 2.0, 0.4);
  frag_color = vec4(screen(c.rgb, g * 0.8), c.a);)")},
    {"body-stroke", MAIN(R"(
  vec2 t = 2.0 / uniforms.resolution;
  float rim = max(alpha_rim(uv, t), smoothstep(0.08, 0.2, edges(uv, t)));
  frag_color = vec4(mix(c.rgb, vec3(1.0), rim), max(c.a, rim));)")},
    {"bokeh", MAIN(R"(
  vec3 b = box_blur(uv, vec2(0.08)).rgb;
  float s = dots(uv, vec2(7.0, 4.0), 0.45, 0.35, 2.0);
  frag_color = vec4(b + s * vec3(1.0, 0.9, 0.7) * 0.45, c.a);)")},
    {"butterfly", MAIN(R"(
  vec4 m = src(vec2(0.5 - abs(uv.x - 0.5), uv.y));
  float wing = smoothstep(0.3, 0.0, abs(length((uv - vec2(0.5, 0.45)) * vec2(1.0, 1.6)) - 0.25));
  frag_color = vec4(m.rgb * vec3(1.0, 0.9, 1.1) + wing * vec3(0.5, 0.3, 0.6) * 0.5, m.a);)")},
    {"camera-flash", MAIN(R"(
  frag_color = vec4(mix(c.rgb, vec3(1.0), 0.55), c.a);)")},
    {"camera-shake", MAIN(R"(
  float o = (hash(uv) - 0.5) * 0.02 * 0.8;
  frag_color = src(uv + vec2(o));)")},
    {"trend-blur-soft", MAIN(R"(
  vec4 b = mix(c, box_blur(uv, vec2(0.03)), 0.6);
  frag_color = vec4(b.rgb * 1.06, b.a);)")},
    {"trend-camera-shake", MAIN(R"(
  frag_color = mix(src(uv + vec2(0.02, -0.015)), src(uv - vec2(0.015, 0.01)), 0.4);)")},
    {"trend-dark", MAIN(R"(
  frag_color = vec4(saturate_by(contrast_by(c.rgb * 0.6, 1.2), 0.8), c.a);)")},
    {"trend-dreamy-glow", MAIN(R"(
  vec3 b = box_blur(uv, vec2(0.05)).rgb;
  frag_color = vec4(screen(c.rgb, b * 0.55) + vec3(0.03, 0.0, 0.05), c.a);)")},
    {"trend-flash", MAIN(R"(
  frag_color = vec4(c.rgb + vec3(0.55) * (1.0 - distance(uv, vec2(0.5))), c.a);)")},
    {"trend-strobe", MAIN(R"(
  float on = 0.5 + 0.5 * cos(uniforms.progress * 2.0 * PI * 6.0);
  frag_color = vec4(mix(c.rgb, vec3(1.0), on * 0.7), c.a);)")},
    {"cat-filter", MAIN(R"(
  vec3 tint = mix(c.rgb, c.rgb * vec3(1.1, 0.95, 0.8), 0.6);
  float cheeks = smoothstep(0.12, 0.0, distance(uv * vec2(1.0, 0.6), vec2(0.3, 0.36))) +
                 smoothstep(0.12, 0.0, distance(uv * vec2(1.0, 0.6), vec2(0.7, 0.36)));
  float ears = step(abs(uv.x - 0.3) * 2.0, 0.15 - uv.y) + step(abs(uv.x - 0.7) * 2.0, 0.15 - uv.y);
  frag_color = vec4(mix(mix(tint, vec3(1.0, 0.55, 0.65), cheeks * 0.6), vec3(0.35, 0.22, 0.15), clamp(ears, 0.0, 1.0)), c.a);)")},
    {"closing-blur", MAIN(R"(
  vec4 b = mix(c, box_blur(uv, vec2(0.06)), 0.8);
  frag_color = vec4(b.rgb * 0.85, b.a);)")},
    {"closing-dark", MAIN(R"(
  frag_color = vec4(c.rgb * 0.35, c.a);)")},
    {"closing-fade-dark", MAIN(R"(
  frag_color = vec4(c.rgb * mix(0.8, 0.15, uv.y), c.a);)")},
    {"closing-vignette", MAIN(R"(
  frag_color = vec4(c.rgb * vignette_mask(uv, 0.15, 0.55), c.a);)")},
    {"clouds", MAIN(R"(
  float n = fbm(uv * vec2(4.0, 3.0) + vec2(3.1, 0.7));
  frag_color = vec4(mix(c.rgb, vec3(1.0), smoothstep(0.4, 0.75, n) * 0.75), c.a);)")},
    {"club-disco-laser", MAIN(R"(
  float a = atan(uv.x - 0.5, uv.y + 0.1);
  float beams = pow(abs(sin(a * 12.0 + uniforms.progress * 12.0)), 40.0);
  frag_color = vec4(c.rgb * 0.7 + beams * vec3(0.2, 1.0, 0.4), c.a);)")},
    {"club-lights", MAIN(R"(
  float p = uniforms.progress * 2.0 * PI;
  vec3 l = vec3(1.0, 0.2, 0.3) * exp(-20.0 * pow(distance(uv, vec2(0.5 + 0.3 * sin(p), 0.35)), 2.0)) +
           vec3(0.2, 0.4, 1.0) * exp(-20.0 * pow(distance(uv, vec2(0.5 - 0.3 * sin(p), 0.65)), 2.0)) +
           vec3(0.3, 1.0, 0.3) * exp(-20.0 * pow(distance(uv, vec2(0.5, 0.5 + 0.3 * cos(p))), 2.0));
  frag_color = vec4(c.rgb * 0.55 + l * 0.8, c.a);)")},
    {"color-correction", MAIN(R"(
  frag_color = vec4(saturate_by(c.rgb, 1.3), c.a);)")},
    {"color-flicker", MAIN(R"(
  float row = floor(uv.y * uniforms.resolution.y / 2.0);
  vec3 tint = vec3(hash(vec2(row, 1.0)), hash(vec2(row, 2.0)), hash(vec2(row, 3.0)));
  frag_color = vec4(c.rgb * (0.7 + 0.6 * tint), c.a);)")},
    {"color-match", MAIN(R"(
  vec3 graded = c.rgb * mix(vec3(0.8, 0.95, 1.1), vec3(1.15, 1.0, 0.8), luma(c.rgb));
  frag_color = vec4(mix(c.rgb, graded, 0.85), c.a);)")},
    {"color-split", MAIN(R"(
  vec2 t = 1.0 / uniforms.resolution;
  frag_color = vec4(src(uv + vec2(4.0 * t.x, 0.0)).r, src(uv + vec2(0.0, 2.0 * t.y)).g, src(uv - vec2(4.0 * t.x, 0.0)).b, c.a);)")},
    {"color-wheel", MAIN(R"(
  float angle = atan(uv.y - 0.5, uv.x - 0.5) / (2.0 * PI);
  frag_color = vec4(hue_shift(c.rgb, angle * 0.5 + 0.25), c.a);)")},
    {"colorless", MAIN(R"(
  frag_color = vec4(contrast_by(vec3(luma(c.rgb)), 1.15), c.a);)")},
    {"confetti", MAIN(R"(
  vec2 g = uv * vec2(16.0, 9.0);
  vec2 id = floor(g);
  vec2 f = abs(fract(g) - 0.5);
  float on = step(0.8, hash(id + 4.0)) * step(max(f.x, f.y), 0.3);
  vec3 col = hsv_to_rgb(vec3(hash(id + 9.0), 0.85, 1.0));
  frag_color = vec4(mix(c.rgb, col, on), max(c.a, on));)")},
    {"cool-filter", MAIN(R"(
  frag_color = vec4(c.rgb * vec3(0.85, 0.95, 1.15) + vec3(0.0, 0.02, 0.06), c.a);)")},
    {"disco", MAIN(R"(
  vec2 g = floor(uv * vec2(8.0, 5.0));
  vec3 col = hsv_to_rgb(vec3(fract(hash(g) + uniforms.progress * 2.0), 0.8, 1.0));
  frag_color = vec4(c.rgb * 0.6 + col * 0.4, c.a);)")},
    {"double-exposure", MAIN(R"(
  vec4 o = src(vec2(1.0 - uv.x, uv.y) * 0.8 + 0.1);
  frag_color = vec4(screen(c.rgb * 0.8, o.rgb * 0.65), max(c.a, o.a));)")},
    {"dust", MAIN(R"(
  vec4 b = mix(c, box_blur(uv, vec2(0.012)), 0.5);
  float s = step(0.97, hash(floor(uv * vec2(160.0, 90.0))));
  frag_color = vec4(mix(b.rgb, vec3(0.9, 0.85, 0.75), s * 0.85), b.a);)")},
    {"dynamic-shadows", MAIN(R"(
  float l = luma(c.rgb);
  frag_color = vec4(c.rgb * mix(0.35, 1.0, smoothstep(0.1, 0.7, l)) * vec3(0.9, 0.95, 1.1), c.a);)")},
    {"energy", MAIN(R"(
  float e = edges(uv, vec2(0.012, 0.02));
  frag_color = vec4(c.rgb + vec3(0.3, 0.8, 1.0) * e * 3.0, c.a);)")},
    {"energy-burst", MAIN(R"(
  vec2 d = uv - vec2(0.5);
  float rays = pow(abs(sin(atan(d.y, d.x) * 10.0)), 8.0) * (1.0 - smoothstep(0.0, 0.6, length(d)));
  frag_color = vec4(c.rgb + vec3(1.0, 0.8, 0.4) * rays * 0.8, c.a);)")},
    {"explosion", MAIN(R"(
  vec4 z = zoom_blur_at(uv, vec2(0.5), 0.15);
  float r = distance(uv, vec2(0.5));
  frag_color = vec4(z.rgb + vec3(1.0, 0.5, 0.1) * exp(-r * r * 8.0) * 0.8, z.a);)")},
    {"expression", MAIN(R"(
  vec4 z = src(vec2(0.5) + (uv - 0.5) * 0.92);
  frag_color = vec4(saturate_by(z.rgb, 1.35), z.a);)")},
    {"film-grain", MAIN(R"(
  frag_color = vec4(c.rgb + hash(uv * 120.0) * 0.08 * 0.7, c.a);)")},
    {"film-look", MAIN(R"(
  vec3 g = contrast_by(c.rgb, 1.12);
  g = mix(g, g * vec3(1.06, 1.0, 0.88), 0.6);
  frag_color = vec4(max(g - 0.03, 0.0) * vignette_mask(uv, 0.35, 0.9), c.a);)")},
    {"film-noise", MAIN(R"(
  float n = hash(floor(uv * uniforms.resolution)) - 0.5;
  frag_color = vec4(c.rgb + n * 0.18, c.a);)")},
    {"filter-hits", MAIN(R"(
  vec2 t = 2.0 / uniforms.resolution;
  vec3 g = bloom(uv, t * 2.0, 0.5);
  frag_color = vec4(c.rgb * vec3(1.05, 1.0, 0.95) + g * 0.6, c.a);)")},
    {"filter-life", MAIN(R"(
  frag_color = vec4(saturate_by(c.rgb * 0.88 + 0.12, 0.9) * vec3(1.03, 1.0, 0.97), c.a);)")},
    {"fire", MAIN(R"(
  float n = fbm(vec2(uv.x * 6.0, uv.y * 4.0 - 1.3));
  float flame = smoothstep(0.55, 1.0, uv.y + n * 0.6 - 0.25);
  vec3 col = mix(vec3(1.0, 0.25, 0.0), vec3(1.0, 0.9, 0.3), flame);
  frag_color = vec4(c.rgb + col * flame, max(c.a, flame));)")},
    {"flashback", MAIN(R"(
  vec3 b = box_blur(uv, vec2(0.015)).rgb;
  vec3 s = vec3(luma(b)) * vec3(1.0, 0.9, 0.75);
  frag_color = vec4(mix(b, s, 0.7) * vignette_mask(uv, 0.3, 0.8) + 0.05, c.a);)")},
    {"flicker", MAIN(R"(
  float band = 0.8 + 0.45 * hash(vec2(floor(uv.y * 5.0), 7.0));
  frag_color = vec4(c.rgb * band, c.a);)")},
    {"fluid-shock", MAIN(R"(
  vec2 d = uv - vec2(0.5);
  float r = length(d);
  frag_color = src(uv + safe_dir(d) * sin(r * 40.0) * 0.015 * (1.0 - r));)")},
    {"fog", MAIN(R"(
  float f = fbm(uv * 3.0 + vec2(5.0, 1.0)) * (0.45 + uv.y * 0.55);
  frag_color = vec4(mix(c.rgb, vec3(0.8, 0.82, 0.85), clamp(f, 0.0, 1.0) * 0.8), c.a);)")},
    {"fog-particles", MAIN(R"(
  float p = dots(uv, vec2(6.0, 4.0), 0.6, 0.5, 11.0) + dots(uv + 0.3, vec2(9.0, 6.0), 0.5, 0.45, 5.0);
  frag_color = vec4(mix(c.rgb, vec3(0.85, 0.87, 0.9), clamp(p, 0.0, 1.0) * 0.6), c.a);)")},
    {"gesture-particles", MAIN(R"(
  float p = stars(uv, vec2(18.0, 10.0), 0.2, 3.0);
  vec3 col = mix(vec3(1.0, 0.4, 0.8), vec3(0.4, 0.8, 1.0), uv.x);
  frag_color = vec4(c.rgb + col * p, max(c.a, p));)")},
    {"glitter", MAIN(R"(
  float g = step(0.9, hash(floor(uv * vec2(96.0, 54.0)) + 1.3)) * (0.5 + 0.5 * luma(c.rgb));
  frag_color = vec4(c.rgb + vec3(1.0, 0.85, 0.45) * g, c.a);)")},
    {"glitter-rain", MAIN(R"(
  float s = streaks(uv, 40.0, 0.15, 0.6, 0.0, 2.0) * step(0.5, hash(floor(uv * vec2(40.0, 90.0))));
  frag_color = vec4(c.rgb + vec3(1.0, 0.8, 0.4) * s, max(c.a, s));)")},
    {"glow-2", MAIN(R"(
  vec2 t = 3.0 / uniforms.resolution;
  vec3 g = (src(uv + vec2(t.x, 0.0)).rgb + src(uv - vec2(t.x, 0.0)).rgb + src(uv + vec2(0.0, t.y)).rgb +
            src(uv - vec2(0.0, t.y)).rgb) * 0.25;
  frag_color = vec4(clamp(c.rgb + g * 0.5, 0.0, 1.0), c.a);)")},
    {"glow-filters", MAIN(R"(
  vec2 t = 2.0 / uniforms.resolution;
  vec3 g = bloom(uv, t * 2.0, 0.3);
  frag_color = vec4(screen(c.rgb * vec3(1.05, 1.0, 0.97), g * 0.5), c.a);)")},
    {"glowing-lines", MAIN(R"(
  float l = smoothstep(0.06, 0.0, abs(fract(uv.y * 5.0) - 0.5));
  frag_color = vec4(c.rgb + vec3(0.2, 0.9, 1.0) * l, max(c.a, l));)")},
    {"god-rays", MAIN(R"(
  vec3 rays = vec3(0.0);
  for (int i = 0; i < 12; ++i) rays += max(src(mix(uv, vec2(0.2, 0.0), float(i) / 12.0)).rgb - 0.5, 0.0);
  frag_color = vec4(c.rgb + rays / 12.0 * vec3(1.0, 0.9, 0.7) * 1.5 + vec3(0.15, 0.12, 0.05) * (1.0 - uv.y), c.a);)")},
    {"hazy", MAIN(R"(
  vec3 b = mix(c.rgb, box_blur(uv, vec2(0.02)).rgb, 0.5);
  frag_color = vec4(b * 0.78 + 0.16, c.a);)")},
    {"jitter", MAIN(R"(
  frag_color = src(uv + vec2((hash(vec2(floor(uv.y * 40.0), 3.0)) - 0.5) * 0.05, 0.0));)")},
    {"landscape-filter", MAIN(R"(
  frag_color = vec4(contrast_by(saturate_by(c.rgb, 1.3), 1.08) * vec3(0.98, 1.05, 1.08), c.a);)")},
    {"laser", MAIN(R"(
  float x = 0.2 + 0.6 * uniforms.progress + (uv.y - 0.5) * 0.3;
  float b = exp(-abs(uv.x - x) * 80.0);
  frag_color = vec4(c.rgb + vec3(1.0, 0.1, 0.1) * b, max(c.a, b));)")},
    {"led", MAIN(R"(
  vec2 g = uv * vec2(32.0, 18.0);
  vec4 s = src((floor(g) + 0.5) / vec2(32.0, 18.0));
  float d = smoothstep(0.55, 0.3, length(fract(g) - 0.5));
  frag_color = vec4(s.rgb * d * (0.8 + 0.4 * sin(uniforms.progress * 4.0 * PI + 1.0)), s.a);)")},
    {"lens-flare", MAIN(R"(
  vec2 light = vec2(0.8, 0.2);
  vec2 axis = vec2(0.5) - light;
  float f = 0.0;
  for (int i = 1; i <= 4; ++i) f += smoothstep(0.08, 0.0, distance(uv, light + axis * float(i) * 0.5)) * 0.5;
  f += exp(-distance(uv, light) * 12.0) + exp(-abs(uv.y - light.y) * 60.0) * 0.4;
  frag_color = vec4(c.rgb + vec3(1.0, 0.85, 0.6) * f, c.a);)")},
    {"light-leak", MAIN(R"(
  float l = smoothstep(0.35, 1.0, uv.x + 0.2 * sin(uv.y * 3.0));
  frag_color = vec4(screen(c.rgb, vec3(1.0, 0.5, 0.2) * l * 0.9), c.a);)")},
    {"lightning", MAIN(R"(
  float x = 0.5 + (fbm(vec2(uv.y * 8.0, 1.0)) - 0.5) * 0.5;
  float bolt = exp(-abs(uv.x - x) * 90.0);
  frag_color = vec4(c.rgb * 0.75 + vec3(0.8, 0.85, 1.0) * bolt * 1.5 + vec3(0.05, 0.05, 0.12), max(c.a, bolt));)")},
    {"liquid-flip", MAIN(R"(
  frag_color = src(vec2(uv.x + sin(uv.y * 10.0) * 0.03, 1.0 - uv.y));)")},
    {"matrix-rain", MAIN(R"(
  vec2 g = uv * vec2(24.0, 30.0);
  vec2 id = floor(g);
  float trail = fract(hash(vec2(id.x, 1.0)) - uv.y * 1.5);
  float glyph = step(0.45, hash(id)) * step(0.15, fract(g.x)) * step(0.1, fract(g.y)) * trail;
  frag_color = vec4(c.rgb * vec3(0.25, 0.6, 0.3) + vec3(0.1, 1.0, 0.35) * glyph, c.a);)")},
    {"mirror-glitch", MAIN(R"(
  float slice = floor(uv.y * 8.0);
  float shift = (hash(vec2(slice, 2.0)) - 0.5) * 0.1;
  frag_color = src(vec2(0.5 - abs(uv.x + shift - 0.5), uv.y));)")},
    {"mist", MAIN(R"(
  frag_color = vec4(mix(saturate_by(c.rgb, 0.85), vec3(0.93), 0.3 + 0.2 * fbm(uv * 2.0)), c.a);)")},
    {"mood", MAIN(R"(
  frag_color = vec4(saturate_by(contrast_by(c.rgb, 1.1), 0.75) * vec3(0.88, 0.85, 1.06), c.a);)")},
    {"mosaic", MAIN(R"(
  frag_color = src((floor(uv * vec2(20.0, 12.0)) + 0.5) / vec2(20.0, 12.0));)")},
    {"motion-blur", MAIN(R"(
  frag_color = line_blur(uv, vec2(0.05, 0.0));)")},
    {"motion-trails", MAIN(R"(
  vec4 t = c * 0.5 + src(uv + vec2(0.04, 0.0)) * 0.25 + src(uv + vec2(0.08, 0.0)) * 0.15 + src(uv + vec2(0.12, 0.0)) * 0.1;
  frag_color = t;)")},
    {"muscle-enhancement", MAIN(R"(
  vec3 detail = c.rgb - box_blur(uv, vec2(0.015)).rgb;
  frag_color = vec4(contrast_by(c.rgb + detail * 1.5, 1.12), c.a);)")},
    {"negative", MAIN(R"(
  frag_color = vec4(1.0 - c.rgb, c.a);)")},
    {"negative-graffiti-iii", MAIN(R"(
  vec3 n = floor((1.0 - c.rgb) * 4.0 + 0.5) / 4.0;
  frag_color = vec4(hue_shift(n, 0.3), c.a);)")},
    {"neon", MAIN(R"(
  float e = edges(uv, vec2(0.01, 0.018));
  frag_color = vec4(c.rgb * 0.3 + e * vec3(1.0, 0.2, 0.9) * 4.0, c.a);)")},
    {"neon-flash", MAIN(R"(
  frag_color = vec4(screen(c.rgb, vec3(0.9, 0.3, 1.0) * 0.6), c.a);)")},
    {"neon-glow", MAIN(R"(
  frag_color = vec4(c.rgb + box_blur(uv, vec2(0.04)).rgb * vec3(0.2, 0.8, 1.0) * 0.6, c.a);)")},
    {"nightclub", MAIN(R"(
  vec3 col = hsv_to_rgb(vec3(fract(uniforms.progress * 3.0 + uv.x * 0.5), 0.9, 1.0));
  frag_color = vec4(c.rgb * mix(vec3(1.0), col, 0.6), c.a);)")},
    {"opening-boom", MAIN(R"(
  vec4 z = zoom_blur_at(uv, vec2(0.5), 0.25);
  frag_color = vec4(z.rgb * 1.2 + 0.05, z.a);)")},
    {"opening-glitch", MAIN(R"(
  vec2 t = 1.0 / uniforms.resolution;
  float row = floor(uv.y * uniforms.resolution.y / 3.0);
  float off = step(0.6, hash(vec2(row, 11.0))) * (hash(vec2(row, 12.0)) - 0.5) * 12.0 * t.x;
  vec2 p = uv + vec2(off, 0.0);
  frag_color = vec4(src(p + vec2(2.0 * t.x, 0.0)).r, src(p).g, src(p - vec2(2.0 * t.x, 0.0)).b, src(p).a);)")},
    {"opening-glow", MAIN(R"(
  vec2 t = 4.0 / uniforms.resolution;
  frag_color = vec4(c.rgb + bloom(uv, t * 2.0, 0.35) * 0.9, c.a);)")},
    {"opening-shake", MAIN(R"(
  frag_color = mix(src(uv + vec2(0.0, 0.03)), src(uv - vec2(0.03, 0.0)), 0.5);)")},
    {"opening-zoom", MAIN(R"(
  frag_color = src(vec2(0.5) + (uv - 0.5) / 1.25);)")},
    {"overlay-bokeh-soft", MAIN(R"(
  float b = dots(uv, vec2(5.0, 3.0), 0.7, 0.45, 21.0);
  vec3 col = mix(vec3(1.0, 0.8, 0.9), vec3(0.8, 0.9, 1.0), hash(floor(uv * vec2(5.0, 3.0)) + 21.0));
  frag_color = vec4(screen(c.rgb, col * b * 0.55), c.a);)")},
    {"overlay-dust-heavy", MAIN(R"(
  float d = step(0.93, hash(floor(uv * vec2(120.0, 68.0)) + 2.0));
  frag_color = vec4(c.rgb * (1.0 - d * 0.7) * 0.92, c.a);)")},
    {"overlay-film-dust", MAIN(R"(
  float speck = step(0.975, hash(floor(uv * vec2(140.0, 80.0)) + 6.0));
  float scratch = step(0.985, hash(vec2(floor(uv.x * 200.0), 5.0)));
  frag_color = vec4(mix(c.rgb, vec3(0.95, 0.93, 0.88), max(speck, scratch * 0.6)), c.a);)")},
    {"overlay-fire-embers", MAIN(R"(
  float e = dots(uv, vec2(20.0, 12.0), 0.3, 0.25, 8.0);
  vec3 glow = vec3(1.0, 0.35, 0.05) * smoothstep(0.5, 1.0, uv.y) * 0.35;
  frag_color = vec4(c.rgb + glow + vec3(1.0, 0.55, 0.1) * e, max(c.a, e));)")},
    {"overlay-light-rays", MAIN(R"(
  float r = pow(abs(sin((uv.x + uv.y * 0.5) * 20.0)), 6.0) * (1.0 - uv.y);
  frag_color = vec4(screen(c.rgb, vec3(1.0, 0.92, 0.75) * r * 0.6), c.a);)")},
    {"overlay-line-grain", MAIN(R"(
  float line = 0.85 + 0.15 * hash(vec2(7.0, floor(uv.y * 300.0)));
  frag_color = vec4(c.rgb * line + (hash(uv * 300.0) - 0.5) * 0.06, c.a);)")},
    {"overlay-neon-glow", MAIN(R"(
  vec2 e = min(uv, 1.0 - uv);
  float border = exp(-min(e.x, e.y) * 25.0);
  vec3 col = mix(vec3(1.0, 0.1, 0.8), vec3(0.1, 0.9, 1.0), uv.x);
  frag_color = vec4(c.rgb + col * border, max(c.a, border));)")},
    {"overlay-paper-texture", MAIN(R"(
  float fibre = 0.82 + 0.18 * fbm(uv * vec2(40.0, 30.0));
  frag_color = vec4(c.rgb * fibre * vec3(1.0, 0.97, 0.9), c.a);)")},
    {"overlay-smoke-wisp", MAIN(R"(
  float w = fbm(vec2(uv.x * 3.0 + fbm(uv * 4.0) * 2.0, uv.y * 2.0));
  frag_color = vec4(mix(c.rgb, vec3(0.7, 0.7, 0.72), smoothstep(0.45, 0.8, w) * 0.7), c.a);)")},
    {"overlay-spark-burst", MAIN(R"(
  vec2 d = uv - vec2(0.5);
  float a = floor((atan(d.y, d.x) / (2.0 * PI) + 0.5) * 48.0);
  float spark = step(0.6, hash(vec2(a, 4.0))) * smoothstep(0.05, 0.0, abs(length(d) - 0.15 - 0.25 * hash(vec2(a, 9.0))));
  frag_color = vec4(c.rgb + vec3(1.0, 0.8, 0.3) * spark, max(c.a, spark));)")},
    {"particle-blur-2", MAIN(R"(
  vec4 b = box_blur(uv, vec2(0.03));
  float p = dots(uv, vec2(14.0, 8.0), 0.35, 0.3, 17.0);
  frag_color = vec4(b.rgb + vec3(1.0) * p * 0.7, b.a);)")},
    {"particle-effects", MAIN(R"(
  vec2 cells = vec2(22.0, 12.0);
  float p = dots(uv, cells, 0.3, 0.3, 13.0);
  vec3 col = hsv_to_rgb(vec3(hash(floor(uv * cells) + 13.0), 0.7, 1.0));
  frag_color = vec4(c.rgb + col * p, max(c.a, p));)")},
    {"party", MAIN(R"(
  vec3 col = hsv_to_rgb(vec3(fract(uv.y * 2.0 + uniforms.progress * 4.0), 1.0, 1.0));
  frag_color = vec4(c.rgb * 0.7 + col * 0.3, c.a);)")},
    {"photo-vignette", MAIN(R"(
  frag_color = vec4(c.rgb * vignette_mask(uv, 0.3, 0.75) * vec3(1.03, 1.0, 0.96), c.a);)")},
    {"pixel-scan", MAIN(R"(
  vec2 cell = 4.0 / uniforms.resolution;
  float band = step(abs(uv.y - 0.5), 0.2);
  vec4 p = src((floor(uv / cell) + 0.5) * cell);
  vec4 o = mix(c, p, band);
  float line = exp(-abs(uv.y - 0.7) * uniforms.resolution.y * 0.5);
  frag_color = vec4(o.rgb + vec3(0.3, 1.0, 0.8) * line, o.a);)")},
    {"portrait-filter", MAIN(R"(
  vec3 s = mix(c.rgb, box_blur(uv, vec2(0.02)).rgb, 0.5);
  frag_color = vec4(s * vec3(1.06, 1.0, 0.95) * vignette_mask(uv, 0.4, 0.95), c.a);)")},
    {"quality-filters", MAIN(R"(
  vec2 t = 1.0 / uniforms.resolution;
  vec3 m = (src(uv + vec2(t.x, 0.0)).rgb + src(uv - vec2(t.x, 0.0)).rgb + src(uv + vec2(0.0, t.y)).rgb +
            src(uv - vec2(0.0, t.y)).rgb) * 0.25;
  frag_color = vec4(contrast_by(c.rgb + (c.rgb - m) * 1.2, 1.08), c.a);)")},
    {"radial-blur-2", MAIN(R"(
  frag_color = spin_blur(uv, vec2(0.5), 0.12);)")},
    {"rain", MAIN(R"(
  float r = streaks(uv, 60.0, 0.12, 0.5, 0.15, 1.0);
  frag_color = vec4(c.rgb * 0.9 + vec3(0.75, 0.8, 0.9) * r * 0.6, max(c.a, r * 0.6));)")},
    {"rain-heavy", MAIN(R"(
  float r = streaks(uv, 90.0, 0.3, 0.8, 0.25, 4.0);
  frag_color = vec4(mix(c.rgb * 0.75, vec3(0.6, 0.65, 0.7), 0.2) + vec3(0.8, 0.85, 0.95) * r * 0.7, max(c.a, r * 0.7));)")},
    {"reindeer", MAIN(R"(
  float nose = smoothstep(0.06, 0.04, distance(uv * vec2(1.0, 0.6), vec2(0.5, 0.33)));
  float antler = step(abs(abs(uv.x - 0.5) - 0.25 - 0.05 * sin(uv.y * 60.0)), 0.02) * step(uv.y, 0.25);
  vec3 o = mix(c.rgb, vec3(0.45, 0.28, 0.12), antler);
  frag_color = vec4(mix(o, vec3(0.9, 0.05, 0.05), nose), max(c.a, max(nose, antler)));)")},
    {"retro-film", MAIN(R"(
  vec3 s = mix(c.rgb, vec3(luma(c.rgb)) * vec3(1.07, 0.95, 0.78), 0.6);
  frag_color = vec4((s * 0.85 + 0.08 + (hash(uv * 90.0) - 0.5) * 0.08) * vignette_mask(uv, 0.3, 0.85), c.a);)")},
    {"retro-filters", MAIN(R"(
  vec3 w = mix(c.rgb, c.rgb * vec3(1.1, 1.0, 0.7), 0.6);
  frag_color = vec4(saturate_by(w * 0.85 + 0.08, 0.8), c.a);)")},
    {"retro-vhs-heavy", MAIN(R"(
  vec3 s = vec3(src(uv + vec2(0.012, 0.0)).r, c.g, src(uv - vec2(0.012, 0.0)).b);
  float lines = 0.8 + 0.2 * step(0.5, fract(uv.y * 90.0));
  float track = smoothstep(0.05, 0.0, abs(uv.y - 0.8)) * 0.4;
  frag_color = vec4(s * lines + (hash(uv * 200.0) - 0.5) * 0.12 + track, c.a);)")},
    {"rgb-split", MAIN(R"(
  vec2 o = vec2(3.0 / uniforms.resolution.x, 0.0);
  frag_color = vec4(src(uv + o).r, c.g, src(uv - o).b, c.a);)")},
    {"ripple", MAIN(R"(
  vec2 d = uv - vec2(0.5);
  frag_color = src(uv + safe_dir(d) * sin(length(d) * 60.0) * 0.01);)")},
    {"role", MAIN(R"(
  frag_color = vec4(c.rgb * vec3(1.12, 1.0, 0.85), c.a);)")},
    {"scanlines-vhs", MAIN(R"(
  vec3 s = vec3(src(uv + vec2(0.006, 0.0)).r, c.g, c.b);
  frag_color = vec4(s * (0.72 + 0.28 * step(0.5, fract(uv.y * 120.0))), c.a);)")},
    {"sci-fi-scan", MAIN(R"(
  vec2 g = abs(fract(uv * vec2(16.0, 9.0)) - 0.5);
  float grid = smoothstep(0.46, 0.5, max(g.x, g.y));
  float line = exp(-abs(uv.y - 0.5) * 40.0);
  frag_color = vec4(c.rgb * vec3(0.7, 0.9, 1.0) + vec3(0.1, 0.9, 1.0) * (grid * 0.35 + line), c.a);)")},
    {"selfie-effects", MAIN(R"(
  vec2 t = 2.0 / uniforms.resolution;
  vec3 s = mix(c.rgb, box_blur(uv, t * 2.0).rgb, 0.5);
  frag_color = vec4(s * 1.05 + vec3(0.05, 0.01, 0.03), c.a);)")},
    {"slit-lighting", MAIN(R"(
  float band = exp(-pow((uv.x - uv.y * 0.3 - 0.35) * 8.0, 2.0));
  frag_color = vec4(c.rgb * (0.4 + band * 0.9), c.a);)")},
    {"smoke", MAIN(R"(
  float s = fbm(vec2(uv.x * 4.0, uv.y * 3.0 + fbm(uv * 3.0)));
  frag_color = vec4(mix(c.rgb, vec3(0.3, 0.3, 0.32), smoothstep(0.4, 0.75, s) * (0.3 + 0.6 * uv.y)), c.a);)")},
    {"smooth-slow-mo", MAIN(R"(
  frag_color = mix(c, line_blur(uv, vec2(0.03, 0.015)), 0.7);)")},
    {"snow", MAIN(R"(
  float s = dots(uv, vec2(24.0, 14.0), 0.35, 0.2, 31.0);
  frag_color = vec4(mix(c.rgb, vec3(1.0), s), max(c.a, s));)")},
    {"snow-blizzard", MAIN(R"(
  float s = max(dots(uv, vec2(40.0, 24.0), 0.5, 0.25, 7.0), streaks(uv, 70.0, 0.08, 0.5, -0.5, 3.0));
  frag_color = vec4(mix(mix(c.rgb, vec3(0.85, 0.9, 1.0), 0.25), vec3(1.0), s), max(c.a, s));)")},
    {"sparkle", MAIN(R"(
  float s = stars(uv, vec2(12.0, 7.0), 0.25, 9.0);
  frag_color = vec4(c.rgb + vec3(1.0, 0.95, 0.8) * s, max(c.a, s));)")},
    {"sparkle-burst", MAIN(R"(
  float s = stars(uv, vec2(20.0, 12.0), 0.5, 12.0) * (1.0 - smoothstep(0.1, 0.45, distance(uv, vec2(0.5))));
  frag_color = vec4(c.rgb + vec3(1.0, 0.9, 0.6) * s * 1.2, max(c.a, s));)")},
    {"split-clone-mirror", MAIN(R"(
  float x = uv.x < 0.5 ? uv.x * 2.0 : 2.0 - uv.x * 2.0;
  frag_color = src(vec2(0.25 + x * 0.5, uv.y));)")},
    {"split-screen", MAIN(R"(
  vec4 s = src(vec2(0.33 + fract(uv.x * 3.0) * 0.34, uv.y));
  float line = smoothstep(0.02, 0.0, abs(fract(uv.x * 3.0 + 0.5) - 0.5)) * step(0.1, uv.x) * step(uv.x, 0.9);
  frag_color = vec4(mix(s.rgb, vec3(1.0), line), s.a);)")},
    {"spotlight", MAIN(R"(
  float d = distance(uv, vec2(0.2 + 0.6 * uniforms.progress, 0.5));
  frag_color = vec4(c.rgb * (0.25 + exp(-d * d * 12.0)), c.a);)")},
    {"star", MAIN(R"(
  float s = stars(uv, vec2(6.0, 4.0), 0.4, 25.0);
  frag_color = vec4(c.rgb + vec3(1.0, 1.0, 0.85) * s, max(c.a, s));)")},
    {"text-glow", MAIN(R"(
  vec2 t = 3.0 / uniforms.resolution;
  float g = alpha_rim(uv, t) + alpha_rim(uv, t * 2.0) * 0.5;
  vec3 b = bloom(uv, t * 2.0, 0.6);
  frag_color = vec4(c.rgb + b * 0.5 + vec3(1.0, 0.95, 0.8) * g, max(c.a, clamp(g, 0.0, 1.0)));)")},
    {"text-neon", MAIN(R"(
  float rim = max(alpha_rim(uv, vec2(0.015, 0.025)), edges(uv, vec2(0.01, 0.018)) * 3.0);
  frag_color = vec4(mix(c.rgb * 0.8, vec3(1.0, 0.2, 0.7), clamp(rim, 0.0, 1.0)), max(c.a, clamp(rim, 0.0, 1.0)));)")},
    {"thunder", MAIN(R"(
  frag_color = vec4(c.rgb * 0.6 * vec3(0.85, 0.9, 1.1) + vec3(0.6, 0.7, 1.0) * exp(-uv.y * 4.0) * 0.45, c.a);)")},
    {"thunderbolt-intense", MAIN(R"(
  float x1 = 0.3 + (fbm(vec2(uv.y * 10.0, 3.0)) - 0.5) * 0.4;
  float x2 = 0.7 + (fbm(vec2(uv.y * 10.0, 8.0)) - 0.5) * 0.4;
  float bolt = exp(-abs(uv.x - x1) * 70.0) + exp(-abs(uv.x - x2) * 70.0);
  frag_color = vec4(c.rgb * 0.6 + vec3(0.7, 0.8, 1.0) * bolt * 1.6 + vec3(0.1, 0.12, 0.3), max(c.a, clamp(bolt, 0.0, 1.0)));)")},
    {"trippy", MAIN(R"(
  float r = distance(uv, vec2(0.5));
  vec4 s = src(rotate_about(uv, vec2(0.5), (0.6 - r) * 2.0));
  frag_color = vec4(hue_shift(s.rgb, r * 1.5), s.a);)")},
    {"vertical-blur", MAIN(R"(
  frag_color = line_blur(uv, vec2(0.0, 0.06));)")},
    {"warp", MAIN(R"(
  float r = distance(uv, vec2(0.5));
  frag_color = src(rotate_about(uv, vec2(0.5), max(0.5 - r, 0.0) * 2.4));)")},
    {"water-ripple", MAIN(R"(
  vec4 s = src(uv + vec2(0.0, sin(uv.x * 40.0) * 0.008 + sin(uv.y * 25.0) * 0.005));
  frag_color = vec4(s.rgb * vec3(0.92, 0.98, 1.06), s.a);)")},
    {"wave", MAIN(R"(
  frag_color = src(uv + vec2(sin(uv.y * 12.0) * 0.03, 0.0));)")},
    {"zoom-blur", MAIN(R"(
  frag_color = zoom_blur_at(uv, vec2(0.5), 0.15);)")},
    {"cheek-blush", MAIN(R"(
  float p = uniforms.progress;
  frag_color = mix(c, c * vec4(1.0, 1.0, 1.0, p), p);)")},
    {"anime-style", MAIN(R"(
  float b = 0.1 * sin(uv.y * 80.0 + uniforms.progress * 6.0);
  frag_color = c * vec4(0.5 + b, 1.0, 0.8 + b, 1.0);)")},
    {"bad-tv", MAIN(R"(
  vec3 tv = vec3(src(uv + vec2(0.002, 0.0)).r, c.g, c.b) + sin(uv.y * uniforms.resolution.y * 0.8) * 0.04;
  frag_color = vec4(mix(c.rgb, tv, uniforms.scalars.x), c.a);)")},
    {"beauty-glow", MAIN(R"(
  frag_color = c + vec4(0.2, 0.6, 1.0, 0.0) * (abs(c.r - c.g) + abs(c.g - c.b)) * uniforms.scalars.x;)")},
    {"blue-particles", MAIN(R"(
  float n = fract(sin(dot(uv * 120.0, vec2(12.9898, 78.233))) * 43758.5453);
  float spark = step(1.0 - 0.02 * uniforms.scalars.x, n) * uniforms.progress;
  frag_color = c + vec4(spark, 0.8 * spark, 0.3 * spark, 0.0);)")},
    {"boom", MAIN(R"(
  frag_color = c + vec4(0.9, 0.95, 1.0, 1.0) * step(0.92, fract(3.0 * uv.x + 5.0 * uniforms.progress + 2.0 * uv.y)) * uniforms.scalars.x;)")},
    {"cinematic-grade", MAIN(R"(
  frag_color = vec4(c.rgb * uniforms.color.rgb, c.a);)")},
    {"clone", MAIN(R"(
  float d = distance(uv, vec2(0.5));
  float w = sin(20.0 * d - 8.0 * uniforms.progress) * uniforms.scalars.x * 0.02;
  frag_color = src(uv + vec2(w, w));)")},
    {"crt", MAIN(R"(
  float d = distance(uv, vec2(0.5));
  frag_color = c * (1.0 - d * uniforms.scalars.x) * mix(1.0, 0.85, step(0.5, fract(uv.y * uniforms.resolution.y * 0.5)));)")},
    {"glitch-text", MAIN(R"(
  frag_color = c;)")},
    // lut-3d: the base is a colour channel (never negative) and the exponent positive and at
    // most 100, a range where GLSL's pow is defined; ieee_pow would give the same.
    {"lut-3d", MAIN(R"(
  vec3 e = vec3(1.0 / max(uniforms.color.r, 0.01));
  vec3 graded = pow(max(c.rgb, 0.0), e) * uniforms.color.rgb;
  frag_color = vec4(clamp(mix(c.rgb, graded, uniforms.scalars.x), 0.0, 1.0), c.a);)")},
};

#undef MAIN

// The first name of a pair has no body of its own and is drawn with the body of the second, so
// food-filter gets the 1.3 saturation of color-correction. Each second name is a row of
// kGenericBodies and none is itself a first name, so one lookup is enough; keep it so when adding
// pairs. The compiler cannot check the strings, and a misspelt second name would compile. To give
// an effect its own look, add a body under its name and remove its pair here.
constexpr Shared kShared[] = {
    {"auto-velocity", "3d-zoom"}, {"blur-text", "3d-zoom"}, {"bounce-glyphs", "3d-zoom"},
    {"camera-shake-fx", "3d-zoom"}, {"chrome-blur-2", "3d-zoom"}, {"dream-blur", "3d-zoom"},
    {"dynamic-zoom", "3d-zoom"}, {"edge-blur", "3d-zoom"}, {"galaxy-blur", "3d-zoom"},
    {"heatwave", "3d-zoom"}, {"oil-paint", "3d-zoom"}, {"spot-blur", "3d-zoom"},
    {"watercolor", "3d-zoom"}, {"wave-text", "3d-zoom"},
    {"elastic-bounce", "cheek-blush"}, {"fade-in-text", "cheek-blush"}, {"fade-out-text", "cheek-blush"},
    {"flip-text", "cheek-blush"}, {"glow-pulse", "cheek-blush"}, {"highlight-sweep", "cheek-blush"},
    {"jawline", "cheek-blush"}, {"lip-color", "cheek-blush"}, {"mask-reveal-text", "cheek-blush"},
    {"nose-slim", "cheek-blush"}, {"outline-reveal", "cheek-blush"}, {"pop-in", "cheek-blush"},
    {"rainbow-text", "cheek-blush"}, {"rotate-in", "cheek-blush"}, {"scale-up", "cheek-blush"},
    {"shake-text", "cheek-blush"}, {"slide-down-text", "cheek-blush"}, {"slide-up-text", "cheek-blush"},
    {"split-chars", "cheek-blush"}, {"stagger-fade", "cheek-blush"}, {"type-on-cursor", "cheek-blush"},
    {"astral-ii", "anime-style"}, {"hallucination", "anime-style"}, {"hologram", "anime-style"},
    {"psychedelic", "anime-style"},
    {"leakage", "bad-tv"}, {"leakage-fog", "bad-tv"}, {"old-footage", "bad-tv"}, {"tv-noise", "bad-tv"},
    {"vhs", "bad-tv"},
    {"body-outline", "beauty-glow"}, {"comic-style", "beauty-glow"}, {"cyberpunk", "beauty-glow"},
    {"karaoke-fill", "beauty-glow"}, {"neon-text", "beauty-glow"}, {"outline-glow", "beauty-glow"},
    {"typewriter", "beauty-glow"},
    {"fire-particles", "blue-particles"}, {"glowing-particles", "blue-particles"},
    {"smoke-particles", "blue-particles"},
    {"electric-ripple", "boom"}, {"pulse-line", "boom"}, {"slit-lightning", "boom"}, {"superpowers", "boom"},
    {"thunderbolt", "boom"}, {"thunderbolt-2", "boom"},
    {"food-warm", "cinematic-grade"}, {"landscape-vivid", "cinematic-grade"}, {"night-scene", "cinematic-grade"},
    {"portrait-soft", "cinematic-grade"}, {"skin-smooth", "cinematic-grade"}, {"teeth-whiten", "cinematic-grade"},
    {"eye-enlarge", "clone"}, {"face-slim", "clone"}, {"face-swap", "clone"}, {"funny-face", "clone"},
    {"muscle", "clone"},
    {"luminance", "trend-dreamy-glow"}, {"opening-strobe", "trend-strobe"}, {"food-filter", "color-correction"},
    {"dark-bw", "colorless"}, {"particle-blur", "dust"}, {"night-filters", "dynamic-shadows"},
    {"photo-glow", "filter-hits"}, {"portrait-glow", "glow-filters"}, {"opening-flash", "neon-flash"},
    {"warm-filter", "role"}, {"snow-particles", "snow-blizzard"},
    {"sketch", "glitch-text"},
};

}  // namespace

// Returns a view of the constant table without copying, and its length follows the rows, so there
// is no count to update when one is added. It holds only effects with a source of their own: a
// name such as vhs is not found here and has to be taken through shared_effect_rows first.
std::span<const Body> generic_bodies() { return kGenericBodies; }
// The companion view to generic_bodies: a pair found here by its first name gives the name to look
// up there. For vhs it gives bad-tv, whose text is in the other span. Both arrays are constants
// with static lifetime, so the spans and the strings in them can be kept without owning anything.
std::span<const Shared> shared_effect_rows() { return kShared; }

}  // namespace effects::detail
