// The transitions whose look is ours: each starts on A's picture at progress 0, ends on B's at
// progress 1 and shows something of both in between. They read the progress and the resolution,
// and the scalars and colour only where the renderer packs values for their name.
#include "bodies.h"

namespace transitions::detail {

// MAIN supplies uv, p, a and b (both pictures at uv); each body must write frag_color. Mask bodies
// pass a field to reveal, which turns low values to B first and divides by its softness, hence
// floors such as max(uniforms.scalars.x, 0.002). In zigzag-blocks with n = 4, cell (1, 1) gives
// col = 4 - 1 - 1 = 2, idx = 6 and field 6 / 16 = 0.375. Several bodies switch pictures at p =
// 0.5, where bell peaks at 1: flash-white is fully white there, hiding the cut. The 1e-4 floors
// keep divisions finite when a face narrows to nothing.
const Body kOwnBodies[] = {
    {"zoom-out", MAIN(R"(
  vec2 q = (uv - 0.5) * (1.0 + p * uniforms.scalars.x) + 0.5;
  vec4 shrunk = inside(q) > 0.5 ? A(q) : b;
  frag_color = mix(shrunk, b, p * p);)")},
    {"iris-square", MAIN(R"(
  float field = max(abs(uv.x - 0.5), abs(uv.y - 0.5)) * 2.0;
  frag_color = mix(a, b, reveal(field, p, max(uniforms.scalars.x, 0.002)));)")},
    {"glitch-transition", MAIN(R"(
  float k = bell(p) * uniforms.scalars.x;
  float slice = floor(uv.y * 12.0);
  float shift = (hash(vec2(slice, floor(p * 10.0))) - 0.5) * 0.2 * k;
  vec2 q = uv + vec2(shift, 0.0);
  vec2 o = vec2(0.03 * k, 0.0);
  vec4 pa = vec4(A(q + o).r, A(q).g, A(q - o).b, A(q).a);
  vec4 pb = vec4(B(q + o).r, B(q).g, B(q - o).b, B(q).a);
  frag_color = p < 0.5 ? pa : pb;)")},
    {"rotate", MAIN(R"(
  vec2 q = rotate_about(uv, vec2(0.5), p * uniforms.scalars.x * PI * 0.5);
  vec4 turned = inside(q) > 0.5 ? A(q) : b;
  frag_color = mix(turned, b, smoothstep(0.0, 1.0, p));)")},
    {"swing", MAIN(R"(
  vec2 q = rotate_about(uv, vec2(0.5, 0.0), p * uniforms.scalars.x * PI / 3.0);
  vec4 door = inside(q) > 0.5 ? A(q) : b;
  frag_color = mix(door, b, p);)")},
    {"honeycomb", MAIN(R"(
  vec2 g = uv / max(uniforms.scalars.x, 0.01) * vec2(1.0, 0.5625);
  vec2 r = vec2(1.0, 1.7320508);
  vec2 h = r * 0.5;
  vec2 m1 = mod(g, r) - h;
  vec2 m2 = mod(g - h, r) - h;
  vec2 centre = g - (dot(m1, m1) < dot(m2, m2) ? m1 : m2);
  frag_color = mix(a, b, reveal(hash(centre) * 0.85, p, 0.15));)")},
    {"cross-zoom", MAIN(R"(
  float k = bell(p) * uniforms.scalars.x * 0.15;
  frag_color = mix(zoom_blur(texture_a, uv, vec2(0.5), k), zoom_blur(texture_b, uv, vec2(0.5), k), smoothstep(0.3, 0.7, p));)")},
    {"film-dissolve", MAIN(R"(
  float grain = (hash(floor(uv * uniforms.resolution) + floor(p * 24.0)) - 0.5) * uniforms.scalars.x * 0.4;
  vec4 m = mix(a, b, p);
  frag_color = vec4(m.rgb + grain * bell(p) + vec3(0.06, 0.04, 0.0) * bell(p), m.a);)")},
    {"additive-dissolve", MAIN(R"(
  frag_color = clamp(a * clamp(2.0 * (1.0 - p), 0.0, 1.0) + b * clamp(2.0 * p, 0.0, 1.0), 0.0, 1.0);)")},
    {"radial-wipe", MAIN(R"(
  float field = fract(atan(uv.y - 0.5, uv.x - 0.5) / (2.0 * PI) + 1.0);
  frag_color = mix(a, b, reveal(field, p, max(uniforms.scalars.x, 0.002)));)")},
    {"wedge-wipe", MAIN(R"(
  float axis = radians(uniforms.scalars.x);
  float theta = atan(uv.y - 0.5, uv.x - 0.5);
  float d = abs(mod(theta - axis + PI, 2.0 * PI) - PI) / PI;
  frag_color = mix(a, b, reveal(d, p, max(uniforms.scalars.y, 0.002)));)")},
    {"center-split", MAIN(R"(
  float h = p / 2.0;
  float d = uv.x - 0.5;
  frag_color = abs(d) < h ? b : A(vec2(uv.x - sign(d) * h, uv.y));)")},
    {"whip", MAIN(R"(
  float e = smoothstep(0.0, 1.0, p);
  vec2 d = vec2(uniforms.scalars.x * 0.05 * bell(p), 0.0);
  float x = uv.x + e;
  frag_color = x < 1.0 ? line9(texture_a, vec2(x, uv.y), d) : line9(texture_b, vec2(x - 1.0, uv.y), d);)")},
    {"iris-cross", MAIN(R"(
  float field = min(abs(uv.x - 0.5), abs(uv.y - 0.5)) * 2.0;
  frag_color = mix(a, b, reveal(field, p, max(uniforms.scalars.x, 0.002)));)")},
    {"gradient-wipe", MAIN(R"(
  float along = uniforms.scalars.y > 0.5 ? uv.y : uv.x;
  float field = along * 0.6 + luma(a.rgb) * 0.4;
  frag_color = mix(a, b, reveal(field, p, max(uniforms.scalars.x, 0.02)));)")},
    {"non-additive-dissolve", MAIN(R"(
  frag_color = p < 0.5 ? max(a, b * 2.0 * p) : max(a * (2.0 - 2.0 * p), b);)")},
    {"dither-dissolve", MAIN(R"(
  frag_color = hash(floor(uv * uniforms.resolution)) < p ? b : a;)")},
    {"inset-wipe", MAIN(R"(
  frag_color = mix(a, b, reveal(max(uv.x, uv.y), p, max(uniforms.scalars.x, 0.002)));)")},
    {"band-wipe", MAIN(R"(
  float k = floor(uv.y * max(uniforms.scalars.x, 1.0));
  float field = mod(k, 2.0) < 0.5 ? uv.x : 1.0 - uv.x;
  frag_color = mix(a, b, reveal(field, p, 0.02));)")},
    {"band-slide", MAIN(R"(
  float k = floor(uv.y * max(uniforms.scalars.x, 1.0));
  if (mod(k, 2.0) < 0.5) {
    frag_color = uv.x < p ? B(vec2(uv.x + 1.0 - p, uv.y)) : a;
  } else {
    frag_color = uv.x > 1.0 - p ? B(vec2(uv.x - 1.0 + p, uv.y)) : a;
  })")},
    {"page-peel", MAIN(R"(
  float field = (2.0 - uv.x - uv.y) / 2.0;
  float shade = 1.0 - 0.5 * bell(p) * exp(-abs(field - p) * 25.0);
  frag_color = mix(vec4(a.rgb * shade, a.a), b, reveal(field, p, 0.01));)")},
    {"page-turn", MAIN(R"(
  float edge = 1.0 - p;
  vec4 page = A(vec2(uv.x / max(edge, 1e-4), uv.y));
  float shade = 1.0 - 0.5 * bell(p) * smoothstep(0.0, 1.0, uv.x / max(edge, 1e-4));
  frag_color = uv.x < edge ? vec4(page.rgb * shade, page.a) : b;)")},
    {"zigzag-blocks", MAIN(R"(
  float n = max(floor(uniforms.scalars.x), 1.0);
  vec2 cell = min(floor(uv * n), n - 1.0);
  float col = mod(cell.y, 2.0) < 0.5 ? cell.x : n - 1.0 - cell.x;
  float idx = cell.y * n + col;
  frag_color = mix(a, b, reveal(idx / (n * n), p, 1.0 / (n * n)));)")},
    {"spiral-boxes", MAIN(R"(
  float n = max(floor(uniforms.scalars.x), 1.0);
  vec2 cell = min(floor(uv * n), n - 1.0);
  float ring = min(min(cell.x, cell.y), min(n - 1.0 - cell.x, n - 1.0 - cell.y));
  float rings = ceil(n / 2.0);
  vec2 centre = (cell + 0.5) / n - 0.5;
  float turn = fract(atan(centre.y, centre.x) / (2.0 * PI) + 1.0);
  frag_color = mix(a, b, reveal((ring + turn * 0.95) / rings, p, 0.05));)")},
    {"random-blocks", MAIN(R"(
  float n = max(floor(uniforms.scalars.x), 1.0);
  frag_color = mix(a, b, reveal(hash(floor(uv * n) + 3.7) * 0.9, p, 0.1));)")},
    {"paint-splatter", MAIN(R"(
  float field = clamp(fbm(uv * 5.0 + 2.0) * 1.6 - 0.3, 0.0, 1.0);
  float w = reveal(field, p, 0.05);
  float rim = exp(-abs(field - p) * 30.0) * bell(p) * uniforms.scalars.x;
  frag_color = vec4(mix(a, b, w).rgb + uniforms.color.rgb * rim * 0.8, mix(a.a, b.a, w));)")},
    {"film-burn", MAIN(R"(
  float field = clamp(fbm(uv * 3.0 + 7.0) * 0.8 + distance(uv, vec2(0.3, 0.6)) * 0.4, 0.0, 1.0);
  float w = reveal(field, p, 0.08);
  float glow = exp(-abs(field - p) * 15.0) * bell(p) * uniforms.scalars.x;
  frag_color = vec4(mix(a, b, w).rgb + uniforms.color.rgb * glow, mix(a.a, b.a, w));)")},
    {"3d-cube", MAIN(R"(
  float x0 = 1.0 - p;
  float squeeze = 1.0 - 0.15 * bell(p);
  float y = 0.5 + (uv.y - 0.5) / squeeze;
  if (uv.x < x0) {
    vec4 f = A(vec2(uv.x / max(x0, 1e-4), y));
    frag_color = vec4(f.rgb * (1.0 - 0.5 * p), f.a) * inside(vec2(0.5, y));
  } else {
    vec4 f = B(vec2((uv.x - x0) / max(1.0 - x0, 1e-4), y));
    frag_color = vec4(f.rgb * (0.5 + 0.5 * p), f.a) * inside(vec2(0.5, y));
  })")},
    // The renderer packs 0 into scalars.x for every row of this source, so the wave term stays 0.
    {"bad-signal", MAIN(R"(
  float k = bell(p);
  vec2 q = uv + vec2(sin(80.0 * uv.y + 40.0 * p) * uniforms.scalars.x * 0.02, 0.0);
  q.x += (hash(vec2(floor(uv.y * 20.0), floor(p * 12.0))) - 0.5) * 0.08 * k;
  vec2 o = vec2(0.02 * k, 0.0);
  vec4 m = mix(vec4(A(q + o).r, A(q).g, A(q - o).b, A(q).a), vec4(B(q + o).r, B(q).g, B(q - o).b, B(q).a), p);
  float lines = 1.0 - 0.3 * k * step(0.5, fract(uv.y * 60.0));
  frag_color = vec4(m.rgb * lines, m.a);)")},
    {"beat-sync-dissolve", MAIN(R"(
  float z = 1.0 + 0.25 * bell(p);
  vec4 f = p < 0.5 ? A(zoom(uv, z)) : B(zoom(uv, z));
  float flash = pow(bell(p), 4.0);
  frag_color = vec4(mix(f.rgb, vec3(1.0), flash * 0.6), f.a);)")},
    {"black-fade", MAIN(R"(
  vec4 m = mix(a, b, smoothstep(0.4, 0.6, p));
  float k = bell(p);
  frag_color = vec4(m.rgb * (1.0 - k * k), m.a);)")},
    {"blinds-h", MAIN(R"(
  float f = fract(uv.y * 10.0);
  frag_color = mix(a, b, reveal(f, p, 0.05));)")},
    {"blur-transition", MAIN(R"(
  vec2 r = vec2(0.04) * bell(p);
  frag_color = mix(box5(texture_a, uv, r), box5(texture_b, uv, r), smoothstep(0.2, 0.8, p));)")},
    {"bokeh-overlay", MAIN(R"(
  float k = bell(p);
  float spots = dots(uv, vec2(6.0, 4.0), 0.6, 0.45, 4.0);
  vec4 m = mix(box5(texture_a, uv, vec2(0.03 * k)), box5(texture_b, uv, vec2(0.03 * k)), p);
  frag_color = vec4(screen(m.rgb, vec3(1.0, 0.85, 0.7) * spots * 0.6 * k), m.a);)")},
    {"bounce-in", MAIN(R"(
  float q = 1.0 - p;
  float s = 1.0 - q * q * cos(p * PI * 2.5);
  vec2 z = zoom(uv, max(s, 1e-4));
  frag_color = (s > 0.0 && inside(z) > 0.5) ? B(z) : A(zoom(uv, 1.0 + 0.1 * p));)")},
    {"brush-reveal", MAIN(R"(
  float field = clamp(uv.x * 0.8 + fbm(vec2(uv.y * 8.0, uv.x * 2.0)) * 0.2, 0.0, 1.0);
  frag_color = mix(a, b, reveal(field, p, 0.05));)")},
    {"camera-pan", MAIN(R"(
  float x = uv.x + p;
  vec2 d = vec2(0.04 * bell(p), 0.0);
  frag_color = x < 1.0 ? line9(texture_a, vec2(x, uv.y), d) : line9(texture_b, vec2(x - 1.0, uv.y), d);)")},
    {"circle-mask", MAIN(R"(
  float field = distance(uv, vec2(0.5)) / 0.7071067811865476;
  float w = reveal(field, p, 0.15);
  float rim = exp(-abs(field - p) * 12.0) * bell(p);
  frag_color = mix(vec4(a.rgb * (1.0 - 0.5 * rim), a.a), b, w);)")},
    {"dust-overlay", MAIN(R"(
  float specks = step(0.96, hash(floor(uv * vec2(90.0, 50.0)) + floor(p * 8.0)));
  vec4 m = mix(a, b, p);
  frag_color = vec4(mix(m.rgb, vec3(0.25, 0.22, 0.2), specks * bell(p)), m.a);)")},
    {"elastic", MAIN(R"(
  float angle = bell(p) * 1.2;
  float s = 1.0 + 0.3 * bell(p);
  vec2 q = zoom(uv, s);
  frag_color = mix(spin_blur(texture_a, q, vec2(0.5), angle * 0.3), spin_blur(texture_b, q, vec2(0.5), angle * 0.3), smoothstep(0.3, 0.7, p));)")},
    {"fade-in", MAIN(R"(
  vec4 m = mix(a, b, smoothstep(0.0, 1.0, p));
  frag_color = vec4(m.rgb * (1.0 - 0.3 * bell(p)), m.a);)")},
    {"film-scratch", MAIN(R"(
  float k = bell(p);
  float scratch = step(0.97, hash(vec2(floor(uv.x * 120.0), floor(p * 12.0))));
  vec4 m = mix(A(uv + vec2(0.0, 0.01 * k)), B(uv - vec2(0.0, 0.01 * k)), p);
  frag_color = vec4(mix(m.rgb, vec3(0.95, 0.92, 0.85), scratch * k), m.a);)")},
    {"flash-white", MAIN(R"(
  vec4 m = p < 0.5 ? a : b;
  float k = bell(p);
  frag_color = mix(m, vec4(1.0), k * k * k);)")},
    {"glitter", MAIN(R"(
  vec4 m = mix(a, b, p);
  float g = step(0.93, hash(floor(uv * vec2(80.0, 45.0)) + floor(p * 20.0)));
  frag_color = vec4(m.rgb + vec3(1.0, 0.85, 0.4) * g * bell(p), m.a);)")},
    {"lens-flare", MAIN(R"(
  vec2 light = vec2(mix(-0.1, 1.1, p), 0.3);
  float f = exp(-distance(uv, light) * 8.0) + exp(-abs(uv.y - light.y) * 40.0) * 0.3 +
            smoothstep(0.08, 0.0, distance(uv, vec2(1.0) - light)) * 0.4;
  vec4 m = mix(a, b, p);
  frag_color = vec4(m.rgb + vec3(1.0, 0.85, 0.6) * f * bell(p), m.a);)")},
    {"light-rays", MAIN(R"(
  vec2 d = uv - vec2(0.5, -0.2);
  float rays = pow(abs(sin(atan(d.y, d.x) * 14.0)), 6.0);
  vec4 m = mix(a, b, p);
  frag_color = vec4(screen(m.rgb, vec3(1.0, 0.95, 0.8) * rays * bell(p) * 0.8), m.a);)")},
    {"rain-overlay", MAIN(R"(
  float r = streaks(uv + vec2(0.0, p), 70.0, 0.15, 0.6, 0.2, 6.0);
  vec4 m = mix(a, b, p);
  frag_color = vec4(m.rgb + vec3(0.7, 0.75, 0.85) * r * bell(p), m.a);)")},
    {"smoke", MAIN(R"(
  float density = clamp(fbm(uv * 3.0 + vec2(p * 2.0, 0.0)) * 1.5, 0.0, 1.0) * bell(p);
  vec4 m = mix(a, b, smoothstep(0.3, 0.7, p));
  frag_color = vec4(mix(m.rgb, vec3(0.45, 0.45, 0.47), density * 0.9), m.a);)")},
    {"snow-overlay", MAIN(R"(
  float s = dots(uv + vec2(0.0, p * 0.3), vec2(30.0, 17.0), 0.4, 0.25, 2.0);
  vec4 m = mix(a, b, p);
  frag_color = vec4(mix(m.rgb, vec3(1.0), s * bell(p)), m.a);)")},
    {"sun-flare", MAIN(R"(
  float f = exp(-distance(uv, vec2(1.0, 0.0)) * 3.0);
  vec4 m = mix(a, b, p);
  frag_color = vec4(screen(m.rgb, vec3(1.0, 0.75, 0.4) * f * bell(p) * 1.2), m.a);)")},
    {"3d-rotate", MAIN(R"(
  float s = cos(p * PI);
  vec2 q = vec2(0.5 + (uv.x - 0.5) / max(abs(s), 1e-4), uv.y);
  vec4 face = s > 0.0 ? A(q) : B(q);
  frag_color = face * inside(q) * vec4(vec3(0.6 + 0.4 * abs(s)), 1.0);)")},
    {"beat-sync", MAIN(R"(
  float k = bell(p);
  vec2 shake = (vec2(hash(vec2(floor(p * 16.0), 1.0)), hash(vec2(floor(p * 16.0), 2.0))) - 0.5) * 0.06 * k;
  vec4 f = p < 0.5 ? A(uv + shake) : B(uv + shake);
  frag_color = vec4(f.rgb * (1.0 + 0.5 * k), f.a);)")},
    {"beat-transition", MAIN(R"(
  float k = bell(p);
  vec2 q = zoom(uv, 1.0 + 0.1 * k);
  vec2 o = vec2(0.015 * k, 0.0);
  frag_color = p < 0.5 ? vec4(A(q + o).r, A(q).g, A(q - o).b, A(q).a) : vec4(B(q + o).r, B(q).g, B(q - o).b, B(q).a);)")},
    {"blink", MAIN(R"(
  float lid = bell(p);
  vec4 f = p < 0.5 ? a : b;
  frag_color = abs(uv.y - 0.5) > 0.5 * (1.0 - lid) ? vec4(0.0, 0.0, 0.0, 1.0) : f;)")},
    {"blink-flash", MAIN(R"(
  float lid = bell(p);
  vec4 f = p < 0.5 ? a : b;
  frag_color = abs(uv.x - 0.5) > 0.5 * (1.0 - lid) ? vec4(1.0) : vec4(mix(f.rgb, vec3(1.0), lid * 0.3), f.a);)")},
    {"blur", MAIN(R"(
  vec2 d = vec2(0.08 * bell(p), 0.0);
  frag_color = mix(line9(texture_a, uv, d), line9(texture_b, uv, d), p);)")},
    {"bounce", MAIN(R"(
  float q = 1.0 - p;
  float drop = abs(cos(p * PI * 1.5)) * q * q;
  float y = uv.y + drop;
  frag_color = y <= 1.0 && drop < 1.0 ? B(vec2(uv.x, y)) : a;)")},
    {"camera-flash", MAIN(R"(
  float k = bell(p);
  vec4 f = p < 0.5 ? a : b;
  float burst = k * k * (1.0 - 0.5 * distance(uv, vec2(0.5)));
  frag_color = vec4(mix(f.rgb, vec3(1.0), burst), mix(f.a, 1.0, burst));)")},
    {"camera-zoom", MAIN(R"(
  frag_color = p < 0.5 ? A(zoom(uv, 1.0 + 4.0 * p * p)) : B(zoom(uv, 1.0 + 4.0 * (1.0 - p) * (1.0 - p)));)")},
    {"chromatic-aberration-transition", MAIN(R"(
  vec2 o = (uv - 0.5) * 0.06 * bell(p);
  vec4 m = mix(vec4(A(uv + o).r, a.g, A(uv - o).b, a.a), vec4(B(uv + o).r, b.g, B(uv - o).b, b.a), p);
  frag_color = m;)")},
    {"chrome-blur", MAIN(R"(
  float k = bell(p);
  vec4 m = mix(spin_blur(texture_a, uv, vec2(0.5), 0.3 * k), spin_blur(texture_b, uv, vec2(0.5), 0.3 * k), p);
  float l = luma(m.rgb);
  frag_color = vec4(mix(m.rgb, vec3(l) * vec3(0.9, 0.95, 1.05) + 0.1, k * 0.7), m.a);)")},
    {"circle-overlay", MAIN(R"(
  float d = distance(uv, vec2(0.5));
  float ring = exp(-abs(d - p * 0.8) * 40.0) * bell(p);
  vec4 m = mix(a, b, p);
  frag_color = vec4(m.rgb + vec3(1.0) * ring, m.a);)")},
    {"circle-wipe", MAIN(R"(
  frag_color = mix(a, b, reveal(length(uv) / 1.4142135623730951, p, 0.01));)")},
    {"cloud", MAIN(R"(
  float cover = smoothstep(0.3, 0.6, fbm(uv * vec2(4.0, 3.0) + vec2(p, 0.0))) * bell(p);
  vec4 m = mix(a, b, smoothstep(0.35, 0.65, p));
  frag_color = vec4(mix(m.rgb, vec3(0.97), clamp(cover * 1.5, 0.0, 1.0)), m.a);)")},
    {"color-glitch", MAIN(R"(
  float k = bell(p);
  vec2 block = floor(uv * vec2(8.0, 12.0));
  float h = hash(block + floor(p * 10.0));
  vec4 f = p < 0.5 ? a : b;
  vec3 tint = hsv_to_rgb(vec3(h, 1.0, 1.0));
  frag_color = vec4(mix(f.rgb, f.rgb * tint * 1.5, step(0.6, h) * k), f.a);)")},
    {"color-split", MAIN(R"(
  vec3 t = clamp(vec3(p * 1.5, p * 1.5 - 0.25, p * 1.5 - 0.5), 0.0, 1.0);
  frag_color = vec4(mix(a.rgb, b.rgb, t), mix(a.a, b.a, p));)")},
    {"cube", MAIN(R"(
  float y0 = p;
  float squeeze = 1.0 - 0.15 * bell(p);
  float x = 0.5 + (uv.x - 0.5) / squeeze;
  if (uv.y < y0) {
    vec4 f = B(vec2(x, uv.y / max(y0, 1e-4)));
    frag_color = vec4(f.rgb * (0.5 + 0.5 * p), f.a) * inside(vec2(x, 0.5));
  } else {
    vec4 f = A(vec2(x, (uv.y - y0) / max(1.0 - y0, 1e-4)));
    frag_color = vec4(f.rgb * (1.0 - 0.5 * p), f.a) * inside(vec2(x, 0.5));
  })")},
    {"data-glitch", MAIN(R"(
  vec2 block = floor(uv * vec2(10.0, 16.0));
  float row_shift = (hash(vec2(block.y, 5.0)) - 0.5) * 0.1 * bell(p);
  vec2 q = uv + vec2(row_shift, 0.0);
  frag_color = hash(block) < p ? B(q) : A(q);)")},
    {"dip-to-black", MAIN(R"(
  vec4 black = vec4(0.0, 0.0, 0.0, 1.0);
  frag_color = p < 0.5 ? mix(a, black, 2.0 * p) : mix(black, b, 2.0 * p - 1.0);)")},
    {"dip-to-white", MAIN(R"(
  vec4 white = vec4(1.0);
  frag_color = p < 0.5 ? mix(a, white, 2.0 * p) : mix(white, b, 2.0 * p - 1.0);)")},
    {"distort", MAIN(R"(
  vec2 d = uv - 0.5;
  vec2 q = 0.5 + d * (1.0 + dot(d, d) * 1.5 * bell(p));
  frag_color = mix(A(q), B(q), p);)")},
    {"distortion", MAIN(R"(
  float k = bell(p);
  vec2 q = uv + vec2(sin(uv.y * 20.0 + p * 6.0), cos(uv.x * 16.0 + p * 5.0)) * 0.03 * k;
  frag_color = mix(A(q), B(q), smoothstep(0.2, 0.8, p));)")},
    {"fast-motion-transition", MAIN(R"(
  float e = smoothstep(0.0, 1.0, p);
  vec2 d = vec2(0.15 * bell(p), 0.0);
  float x = uv.x + e;
  frag_color = x < 1.0 ? line9(texture_a, vec2(x, uv.y), d) : line9(texture_b, vec2(x - 1.0, uv.y), d);)")},
    {"film-overlay", MAIN(R"(
  float k = bell(p);
  float holes = step(0.9, uv.x < 0.06 || uv.x > 0.94 ? 1.0 : 0.0) * step(0.5, fract(uv.y * 8.0 + p * 4.0));
  float frame = smoothstep(0.005, 0.0, abs(fract(uv.y * 2.0 + p) - 0.5) - 0.49);
  vec4 m = mix(a, b, p);
  frag_color = vec4(mix(m.rgb, vec3(0.05), clamp(holes + frame, 0.0, 1.0) * k), m.a);)")},
    {"film-reel-flutter", MAIN(R"(
  float y = uv.y + p;
  float flicker = 1.0 - 0.3 * bell(p) * step(0.5, hash(vec2(floor(p * 20.0), 3.0)));
  vec4 f = y < 1.0 ? A(vec2(uv.x, y)) : B(vec2(uv.x, y - 1.0));
  frag_color = vec4(f.rgb * flicker, f.a);)")},
    {"fire-flash", MAIN(R"(
  float glow = smoothstep(0.2, 1.0, uv.y) * bell(p);
  vec4 m = mix(a, b, p);
  frag_color = vec4(m.rgb + vec3(1.0, 0.45, 0.1) * glow * 1.2, m.a);)")},
    {"fire-overlay", MAIN(R"(
  float n = fbm(vec2(uv.x * 6.0, uv.y * 3.0 + p * 3.0));
  float flame = smoothstep(0.4, 0.9, n + (uv.y - 0.5) * 0.5) * bell(p);
  vec4 m = mix(a, b, smoothstep(0.3, 0.7, p));
  frag_color = vec4(mix(m.rgb, mix(vec3(1.0, 0.3, 0.0), vec3(1.0, 0.9, 0.3), n), flame), m.a);)")},
    {"flicker-flash", MAIN(R"(
  vec4 m = mix(a, b, p);
  frag_color = vec4(m.rgb * (1.0 + bell(p) * 0.8 * step(0.5, fract(uv.y * 6.0))), m.a);)")},
    {"flip-horizontal", MAIN(R"(
  float s = cos(p * PI);
  float tilt = 1.0 - 0.2 * bell(p);
  vec2 q = vec2(0.5 + (uv.x - 0.5) / max(abs(s), 1e-4), 0.5 + (uv.y - 0.5) / tilt);
  vec4 face = s > 0.0 ? A(q) : B(q);
  frag_color = face * inside(q);)")},
    {"flip-vertical", MAIN(R"(
  float s = cos(p * PI);
  vec2 q = vec2(uv.x, 0.5 + (uv.y - 0.5) / max(abs(s), 1e-4));
  vec4 face = s > 0.0 ? A(q) : B(q);
  frag_color = face * inside(q);)")},
    {"fluid-shock", MAIN(R"(
  vec2 d = uv - vec2(0.5);
  float dist = length(d);
  float r = p * 0.8;
  vec2 q = uv + safe_dir(d) * exp(-abs(dist - r) * 30.0) * 0.04 * bell(p);
  frag_color = dist < r ? B(q) : A(q);)")},
    {"gaussian-blur-transition", MAIN(R"(
  float r = 0.05 * bell(p);
  vec4 sa = vec4(0.0), sb = vec4(0.0);
  float total = 0.0;
  for (int i = -4; i <= 4; ++i) {
    float w = exp(-float(i * i) / 8.0);
    vec2 ox = vec2(float(i) * r / 4.0, 0.0), oy = vec2(0.0, float(i) * r / 4.0);
    sa += (A(uv + ox) + A(uv + oy)) * w;
    sb += (B(uv + ox) + B(uv + oy)) * w;
    total += 2.0 * w;
  }
  frag_color = mix(sa / total, sb / total, p);)")},
    {"glow-flash", MAIN(R"(
  float k = bell(p);
  vec4 m = mix(a, b, p);
  vec3 bright = max(mix(box5(texture_a, uv, vec2(0.04)), box5(texture_b, uv, vec2(0.04)), p).rgb - 0.4, 0.0);
  frag_color = vec4(m.rgb + bright * 2.0 * k + vec3(0.15) * k, m.a);)")},
    {"glow-flash-transition", MAIN(R"(
  float k = bell(p);
  vec4 f = p < 0.5 ? a : b;
  float glow = exp(-distance(uv, vec2(0.5)) * 3.0) * k * k;
  frag_color = vec4(f.rgb + vec3(1.0, 0.95, 0.85) * glow, mix(f.a, 1.0, glow));)")},
    {"hazy-blur", MAIN(R"(
  float k = bell(p);
  vec4 m = mix(box5(texture_a, uv, vec2(0.025 * k)), box5(texture_b, uv, vec2(0.025 * k)), p);
  frag_color = vec4(mix(m.rgb, vec3(0.85), 0.35 * k), m.a);)")},
    {"jitter", MAIN(R"(
  float k = bell(p);
  vec2 o = vec2(hash(vec2(floor(uv.y * 30.0), floor(p * 15.0))) - 0.5, 0.0) * 0.06 * k;
  frag_color = mix(A(uv + o), B(uv - o), p);)")},
    {"lens-distortion", MAIN(R"(
  vec2 d = uv - 0.5;
  vec2 q = 0.5 + d * (1.0 - 0.6 * bell(p) * (0.5 - dot(d, d)));
  frag_color = mix(A(q), B(q), p);)")},
    {"light-overlay", MAIN(R"(
  float wash = smoothstep(0.0, 1.0, 1.0 - (uv.x + uv.y) * 0.5);
  vec4 m = mix(a, b, p);
  frag_color = vec4(screen(m.rgb, vec3(1.0, 0.9, 0.75) * wash * bell(p)), m.a);)")},
    {"linear-wipe", MAIN(R"(
  frag_color = mix(a, b, reveal((uv.x + uv.y) / 2.0, p, 0.01));)")},
    {"liquid-flip", MAIN(R"(
  float s = cos(p * PI);
  float wobble = sin(uv.x * 12.0 + p * 8.0) * 0.03 * bell(p);
  vec2 q = vec2(uv.x, 0.5 + (uv.y + wobble - 0.5) / max(abs(s), 1e-4));
  vec4 face = s > 0.0 ? A(q) : B(q);
  frag_color = face * inside(q);)")},
    {"mask-transition", MAIN(R"(
  vec2 d = abs(uv - 0.5) * 2.0;
  float field = (min(max(d.x, d.y), 0.5) + length(max(d - 0.5, 0.0))) / 1.2072;
  frag_color = mix(a, b, reveal(field, p, 0.05));)")},
    {"motion-blur", MAIN(R"(
  vec2 d = vec2(0.06, 0.06) * bell(p);
  frag_color = mix(line9(texture_a, uv, d), line9(texture_b, uv, d), p);)")},
    {"music-sync", MAIN(R"(
  float col = floor(uv.x * 16.0);
  float field = clamp(hash(vec2(col, 8.0)) * 0.5 + (1.0 - uv.y) * 0.5, 0.0, 1.0);
  frag_color = mix(a, b, reveal(field, p, 0.03));)")},
    {"neon-overlay", MAIN(R"(
  float k = bell(p);
  float e = edges(texture_a, uv, vec2(0.01, 0.018)) * (1.0 - p) + edges(texture_b, uv, vec2(0.01, 0.018)) * p;
  vec4 m = mix(a, b, p);
  frag_color = vec4(m.rgb + vec3(1.0, 0.2, 0.9) * e * 4.0 * k, m.a);)")},
    {"pan", MAIN(R"(
  float e = smoothstep(0.0, 1.0, p);
  float y = uv.y + e;
  frag_color = y < 1.0 ? A(vec2(uv.x, y)) : B(vec2(uv.x, y - 1.0));)")},
    {"paper-overlay", MAIN(R"(
  float fibre = 0.75 + 0.25 * fbm(uv * vec2(30.0, 22.0));
  vec4 m = mix(a, b, p);
  frag_color = vec4(mix(m.rgb, m.rgb * fibre * vec3(1.0, 0.96, 0.88), bell(p)), m.a);)")},
    {"particle-overlay", MAIN(R"(
  vec2 cells = vec2(24.0, 14.0);
  float s = dots(uv, cells, 0.35, 0.3, 9.0 + floor(p * 6.0));
  vec3 col = hsv_to_rgb(vec3(hash(floor(uv * cells)), 0.7, 1.0));
  vec4 m = mix(a, b, p);
  frag_color = vec4(m.rgb + col * s * bell(p), m.a);)")},
    {"pixel-glitch", MAIN(R"(
  float size = 1.0 + 10.0 * bell(p);
  vec2 cell = (floor(uv * uniforms.resolution / size) + 0.5) * size / uniforms.resolution;
  frag_color = hash(floor(uv * uniforms.resolution / size) + 1.3) < p ? B(cell) : A(cell);)")},
    {"radial-blur", MAIN(R"(
  float angle = 0.5 * bell(p);
  frag_color = mix(spin_blur(texture_a, uv, vec2(0.5), angle), spin_blur(texture_b, uv, vec2(0.5), angle), p);)")},
    {"redaction-bar-wipe", MAIN(R"(
  float row = floor(uv.y * 8.0);
  float x = p * 1.4 - hash(vec2(row, 2.0)) * 0.3;
  frag_color = uv.x < x - 0.1 ? b : (uv.x < x ? vec4(0.0, 0.0, 0.0, 1.0) : a);)")},
    {"reels-transition", MAIN(R"(
  float e = smoothstep(0.0, 1.0, p);
  vec2 q = zoom(uv + vec2(0.0, e * 0.5), 1.0 - 0.15 * e);
  frag_color = uv.y > 1.0 - e ? B(vec2(uv.x, uv.y - (1.0 - e))) : A(q) * inside(q);)")},
    {"rgb-split", MAIN(R"(
  vec2 o = vec2(0.04 * bell(p), 0.0);
  vec4 m = mix(vec4(A(uv - o).r, a.g, A(uv + o).b, a.a), vec4(B(uv - o).r, b.g, B(uv + o).b, b.a), p);
  frag_color = m;)")},
    {"roll", MAIN(R"(
  float s = 1.0 + bell(p);
  vec2 q = zoom(rotate_about(uv, vec2(0.5), 2.0 * PI * p), s);
  frag_color = mix(A(q), B(q), smoothstep(0.2, 0.8, p));)")},
    {"scan", MAIN(R"(
  float line = exp(-abs(uv.y - p) * 80.0) * bell(p);
  vec4 f = uv.y < p ? b : a;
  frag_color = vec4(f.rgb + vec3(0.6, 1.0, 0.9) * line, f.a);)")},
    {"sci-fi-scan", MAIN(R"(
  vec2 g = abs(fract(uv * vec2(16.0, 9.0)) - 0.5);
  float grid = smoothstep(0.45, 0.5, max(g.x, g.y)) * bell(p);
  float field = uv.y * 0.8 + hash(floor(uv * vec2(16.0, 9.0))) * 0.2;
  vec4 f = mix(a, b, reveal(field, p, 0.02));
  frag_color = vec4(f.rgb + vec3(0.1, 0.9, 1.0) * grid * 0.6, f.a);)")},
    {"seamless-cut", MAIN(R"(
  float z = 1.0 + 0.05 * bell(p);
  frag_color = mix(A(zoom(uv, z)), B(zoom(uv, z)), smoothstep(0.4, 0.6, p));)")},
    {"shake", MAIN(R"(
  float k = bell(p);
  vec2 o = (vec2(hash(vec2(floor(p * 24.0), 4.0)), hash(vec2(floor(p * 24.0), 7.0))) - 0.5) * 0.08 * k;
  frag_color = p < 0.5 ? A(uv + o) : B(uv + o);)")},
    {"shake-glitch", MAIN(R"(
  float k = bell(p);
  vec2 o = vec2(hash(vec2(floor(p * 20.0), 2.0)) - 0.5, 0.0) * 0.06 * k;
  vec2 c = vec2(0.02 * k, 0.0);
  vec2 q = uv + o;
  frag_color = p < 0.5 ? vec4(A(q + c).r, A(q).g, A(q - c).b, A(q).a) : vec4(B(q + c).r, B(q).g, B(q - c).b, B(q).a);)")},
    {"slow-motion-transition", MAIN(R"(
  float k = bell(p);
  vec4 echo = mix(A(uv + vec2(0.03, 0.0) * k), B(uv - vec2(0.03, 0.0) * k), p);
  frag_color = mix(mix(a, b, p), echo, 0.5 * k);)")},
    {"soft-focus", MAIN(R"(
  float k = bell(p);
  vec4 m = mix(a, b, p);
  vec4 soft = mix(box5(texture_a, uv, vec2(0.04)), box5(texture_b, uv, vec2(0.04)), p);
  frag_color = vec4(mix(m.rgb, screen(m.rgb, soft.rgb), k), m.a);)")},
    {"split-mask", MAIN(R"(
  frag_color = mix(a, b, reveal(abs(uv.x - uv.y), p, 0.02));)")},
    {"stamp-impact-cut", MAIN(R"(
  float k = bell(p);
  vec2 q = zoom(uv, 1.0 + (1.0 - p) * 0.6);
  vec4 f = p < 0.5 ? a : B(q) * inside(q);
  frag_color = vec4(mix(f.rgb, vec3(1.0), k * k * k * k), f.a);)")},
    {"star-flash", MAIN(R"(
  vec2 d = abs(uv - 0.5);
  float star = exp(-min(d.x, d.y) * 60.0) * exp(-max(d.x, d.y) * 4.0) + exp(-length(d) * 10.0);
  vec4 m = mix(a, b, p);
  frag_color = vec4(m.rgb + vec3(1.0, 0.95, 0.8) * star * bell(p), m.a);)")},
    {"static", MAIN(R"(
  float n = hash(floor(uv * uniforms.resolution) + floor(p * 30.0) * 7.0);
  vec4 f = p < 0.5 ? a : b;
  frag_color = mix(f, vec4(vec3(n), 1.0), bell(p));)")},
    {"stretch-in", MAIN(R"(
  float d = uv.x - 0.5;
  frag_color = abs(d) < p / 2.0 ? B(vec2(0.5 + d / max(p, 1e-4), uv.y)) : a;)")},
    {"stretch-out", MAIN(R"(
  vec2 q = vec2(uv.x, 0.5 + (uv.y - 0.5) / (1.0 + 3.0 * p));
  frag_color = mix(A(q), b, p * p);)")},
    {"swipe", MAIN(R"(
  float e = smoothstep(0.0, 1.0, p);
  float shadow = exp(-max(1.0 - e - uv.x, 0.0) * 30.0) * bell(p);
  frag_color = uv.x > 1.0 - e ? B(vec2(uv.x - (1.0 - e), uv.y)) : vec4(a.rgb * (1.0 - 0.4 * e) * (1.0 - 0.5 * shadow), a.a);)")},
    {"tv-noise", MAIN(R"(
  float k = bell(p);
  float roll = fract(uv.y + p * 3.0);
  float n = hash(floor(vec2(uv.x, roll) * uniforms.resolution) + floor(p * 30.0));
  vec4 f = p < 0.5 ? a : b;
  float bar = smoothstep(0.1, 0.0, abs(roll - 0.5)) * 0.5;
  frag_color = mix(f, vec4(vec3(n * (1.0 - bar)), 1.0), k * 0.85);)")},
    {"twirl", MAIN(R"(
  float d = distance(uv, vec2(0.5));
  vec2 q = rotate_about(uv, vec2(0.5), max(0.6 - d, 0.0) * 6.0 * bell(p));
  frag_color = mix(A(q), B(q), p);)")},
    {"velocity-transition", MAIN(R"(
  float k = bell(p);
  frag_color = mix(zoom_blur(texture_a, uv, vec2(0.5), 0.35 * k), zoom_blur(texture_b, uv, vec2(0.5), 0.35 * k), smoothstep(0.45, 0.55, p));)")},
    {"vertical-blur", MAIN(R"(
  vec2 d = vec2(0.0, 0.1 * bell(p));
  frag_color = mix(line9(texture_a, uv, d), line9(texture_b, uv, d), p);)")},
    {"water-ripple", MAIN(R"(
  float k = bell(p);
  vec2 d = uv - vec2(0.5);
  vec2 q = uv + safe_dir(d) * sin(length(d) * 50.0 - p * 20.0) * 0.015 * k;
  vec4 m = mix(A(q), B(q), p);
  frag_color = vec4(m.rgb * (1.0 - vec3(0.1, 0.04, 0.0) * k), m.a);)")},
    {"zoom-slide", MAIN(R"(
  float e = smoothstep(0.0, 1.0, p);
  vec2 q = zoom(vec2(uv.x - e, uv.y), 1.0 - 0.2 * bell(p));
  frag_color = uv.x < e ? B(vec2(uv.x + 1.0 - e, uv.y)) : A(q) * inside(q);)")},
};

// The count has to be worked out here, where the array's length is known: bodies.h declares
// kOwnBodies without a size, so sizeof would not compile in shader_table.cpp. It follows the array
// by itself when a body is added or removed, and transition_bodies uses it to find the end of the
// range it copies. Both constants are visible to that file only because bodies.h declares them
// extern; a const at namespace scope is otherwise private to its own source file.
const std::size_t kOwnCount = sizeof kOwnBodies / sizeof kOwnBodies[0];

}  // namespace transitions::detail
