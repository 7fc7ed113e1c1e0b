// Per-pixel arithmetic of the compositor passes. Every input but the layer's source is frame
// sized, so sampling it at tex_coord reads the fragment's own texel: the shaders fetch that
// texel directly (the same value, without the filtering arithmetic). gl_FragCoord's row is the
// target's row, which is the picture's row from the top.
#include "shaders.h"

namespace compositor::shaders {

// The layer uniform block both placements read.
const char* const kLayerUniforms = R"(
layout(std140, binding = 0) uniform LayerUniforms {
  vec2 resolution;
  vec2 center;
  vec2 size;
  float rotation_radians;
  float opacity;
  float flip_x;
  float flip_y;
  float use_homography;
  float _padding;
  vec4 h_inv0;
  vec4 h_inv1;
  vec4 h_inv2;
} uniforms;
)";

// Maps a frame pixel back into the source (`source_texture`, declared by the user): by the
// inverse homography (perspective-correct, per fragment) or by centre, size and rotation.
// Colour is not premultiplied by the opacity.
const char* const kLayerPlacement = R"(
vec4 placed_layer(vec2 pixel) {
  vec2 uv;
  vec2 du, dv;  // the gradients of u and v over frame pixels (x, y)
  if (uniforms.use_homography > 0.5) {
    vec3 p = vec3(pixel, 1.0);
    float w = dot(uniforms.h_inv2.xyz, p);
    if (abs(w) < 0.000001) return vec4(0.0);
    uv = vec2(dot(uniforms.h_inv0.xyz, p), dot(uniforms.h_inv1.xyz, p)) / w;
    du = (uniforms.h_inv0.xy - uv.x * uniforms.h_inv2.xy) / w;
    dv = (uniforms.h_inv1.xy - uv.y * uniforms.h_inv2.xy) / w;
  } else {
    vec2 d = pixel - uniforms.center;
    float c = cos(uniforms.rotation_radians);
    float s = sin(uniforms.rotation_radians);
    vec2 local = vec2(d.x * c + d.y * s, -d.x * s + d.y * c);
    uv = vec2(local.x / uniforms.size.x + 0.5, local.y / uniforms.size.y + 0.5);
    du = vec2(c, s) / uniforms.size.x;
    dv = vec2(-s, c) / uniforms.size.y;
  }
  // The share of the pixel inside the picture, from each edge's distance over the pixel's
  // extent across that edge (half a pixel for an upright edge, more for a slanted one): an
  // edge through the pixel's centre covers half of it, as the frame drawn larger and averaged
  // down would. A pixel-aligned upright edge keeps a hard edge. Under perspective the gradient
  // says little about the distance away from the pixel, so those edges stay hard.
  vec2 reach = max(vec2(abs(du.x) + abs(du.y), abs(dv.x) + abs(dv.y)), vec2(1e-6));
  bool affine = uniforms.use_homography < 0.5 || (uniforms.h_inv2.x == 0.0 && uniforms.h_inv2.y == 0.0);
  vec2 inside = affine ? clamp(min(uv, 1.0 - uv) / reach + 0.5, 0.0, 1.0)
                       : step(vec2(0.0), uv) * step(uv, vec2(1.0));
  float coverage = inside.x * inside.y;
  if (!(coverage > 0.0)) return vec4(0.0);
  uv = clamp(uv, 0.0, 1.0);
  if (uniforms.flip_x > 0.5) uv.x = 1.0 - uv.x;
  if (uniforms.flip_y > 0.5) uv.y = 1.0 - uv.y;
  // A picture drawn smaller than its texture takes a grid of filtered fetches over the pixel's
  // footprint (each the mean of two texels a side), averaged with their alpha: one fetch would
  // alias. At its own size or larger that is the one fetch.
  vec2 texels = vec2(textureSize(source_texture, 0));
  vec2 footprint = reach * texels;
  ivec2 n = ivec2(clamp(ceil(footprint * 0.5), 1.0, 4.0));
  vec4 c;
  if (n.x * n.y == 1) {
    c = textureLod(source_texture, uv, 0.0);
  } else {
    vec2 spacing = footprint / vec2(n) / texels;
    vec2 first = -0.5 * vec2(n - 1) * spacing;
    vec3 rgb = vec3(0.0);
    float a = 0.0;
    for (int j = 0; j < n.y; ++j)
      for (int i = 0; i < n.x; ++i) {
        vec4 t = textureLod(source_texture, clamp(uv + first + vec2(i, j) * spacing, 0.0, 1.0), 0.0);
        rgb += t.rgb * t.a;
        a += t.a;
      }
    c = a > 0.0 ? vec4(rgb / a, a / float(n.x * n.y)) : vec4(0.0);
  }
  return vec4(c.rgb, c.a * uniforms.opacity * coverage);
}
)";

// The same placement for a layer that is upright (not turned, skewed or pinned) and drawn at
// least half its texture's size a side, where the general one takes a single fetch: the same
// arithmetic with the turn and the footprint grid left out. A software rasteriser runs every
// branch and loop of the general one for each pixel, which costs it a third of the pass.
// Upright, the picture's coordinates are a linear function of the frame's, so the vertex stage
// (kUprightVertexTail) works them out, flips included, and the fetch takes the interpolated
// value as it is: a fetch at coordinates worked out per fragment costs a software rasteriser a
// fifth more. Outside the picture the sampler's clamp to the edge fetches what clamping the
// coordinates would.
const char* const kUprightPlacement = R"(
layout(location = 1) in vec2 layer_uv;
vec4 placed_layer(vec2 pixel) {
  vec2 reach = max(abs(1.0 / uniforms.size), vec2(1e-6));
  vec2 inside = clamp(min(layer_uv, 1.0 - layer_uv) / reach + 0.5, 0.0, 1.0);
  float coverage = inside.x * inside.y;
  if (!(coverage > 0.0)) return vec4(0.0);
  vec4 c = textureLod(source_texture, layer_uv, 0.0);
  return vec4(c.rgb, c.a * uniforms.opacity * coverage);
}
)";

// What the upright placement's vertex stage adds to the full-frame one, after the layer uniform
// block: the picture's coordinates at the quad's corners.
const char* const kUprightVertexOutput = "layout(location = 1) out vec2 layer_uv;\n";
const char* const kUprightVertexTail = R"(
  vec2 uv = (tex_coord * uniforms.resolution - uniforms.center) / uniforms.size + 0.5;
  layer_uv = vec2(uniforms.flip_x > 0.5 ? 1.0 - uv.x : uv.x, uniforms.flip_y > 0.5 ? 1.0 - uv.y : uv.y);
)";

const char* const kLayerMain = R"(
void main() { frag_color = placed_layer(tex_coord * uniforms.resolution); }
)";

// The separable and non-separable modes over straight (not premultiplied) colour, and the
// source-over of the mixed colour: blend_over(base, layer, mode).
const char* const kBlendFunctions = R"(
float lum(vec3 c) { return 0.3 * c.r + 0.59 * c.g + 0.11 * c.b; }
float max3(vec3 c) { return max(max(c.r, c.g), c.b); }
float min3(vec3 c) { return min(min(c.r, c.g), c.b); }
float sat(vec3 c) { return max3(c) - min3(c); }
vec3 clip_color(vec3 c) {
  float l = lum(c);
  float n = min3(c);
  float x = max3(c);  // taken before the first correction, as both corrections use it
  if (n < 0.0) c = l + (c - l) * l / (l - n);
  if (x > 1.0) c = l + (c - l) * (1.0 - l) / (x - l);
  return c;
}
vec3 set_lum(vec3 c, float l) { return clip_color(c + (l - lum(c))); }
vec3 set_sat(vec3 c, float s) {
  float mx = max3(c);
  float mn = min3(c);
  if (mx <= mn) return vec3(0.0);
  return (c - mn) * s / (mx - mn);
}

float burn(float b, float l) { return l <= 0.0 ? 0.0 : 1.0 - min(1.0, (1.0 - b) / max(0.0001, l)); }
float dodge(float b, float l) { return l >= 1.0 ? 1.0 : min(1.0, b / max(0.0001, 1.0 - l)); }
float overlay(float b, float l) { return b >= 0.5 ? 1.0 - 2.0 * (1.0 - b) * (1.0 - l) : 2.0 * b * l; }
float hard_light(float b, float l) { return l >= 0.5 ? 1.0 - 2.0 * (1.0 - b) * (1.0 - l) : 2.0 * b * l; }
float soft_light(float b, float l) {
  if (l <= 0.5) return b - (1.0 - 2.0 * l) * b * (1.0 - b);
  float d = b > 0.25 ? sqrt(b) : ((16.0 * b - 12.0) * b + 4.0) * b;
  return b + (2.0 * l - 1.0) * (d - b);
}

vec3 blend(uint mode, vec3 b, vec3 l) {
  switch (mode) {
    case 1u: return min(b, l);
    case 2u: return b * l;
    case 3u: return vec3(burn(b.r, l.r), burn(b.g, l.g), burn(b.b, l.b));
    case 4u: return max(b, l);
    case 5u: return 1.0 - (1.0 - b) * (1.0 - l);
    case 6u: return min(vec3(1.0), b + l);
    case 7u: return vec3(dodge(b.r, l.r), dodge(b.g, l.g), dodge(b.b, l.b));
    case 8u: return vec3(overlay(b.r, l.r), overlay(b.g, l.g), overlay(b.b, l.b));
    case 9u: return vec3(soft_light(b.r, l.r), soft_light(b.g, l.g), soft_light(b.b, l.b));
    case 10u: return vec3(hard_light(b.r, l.r), hard_light(b.g, l.g), hard_light(b.b, l.b));
    case 11u: return abs(b - l);
    case 12u: return b + l - 2.0 * b * l;
    case 13u: return set_lum(set_sat(l, sat(b)), lum(b));
    case 14u: return set_lum(set_sat(b, sat(l)), lum(b));
    case 15u: return set_lum(l, lum(b));
    case 16u: return set_lum(b, lum(l));
    default: return l;
  }
}

vec4 blend_over(vec4 base, vec4 layer, uint mode) {
  float la = layer.a;
  float ba = base.a;
  vec3 mixed = blend(mode, base.rgb, layer.rgb);
  vec3 rgb = clamp((1.0 - la) * base.rgb + la * ((1.0 - ba) * layer.rgb + ba * mixed), 0.0, 1.0);
  return vec4(rgb, la + ba * (1.0 - la));
}
)";

const char* const kBlendMain = R"(
layout(binding = 0) uniform sampler2D base_texture;
layout(binding = 1) uniform sampler2D layer_texture;
layout(std140, binding = 0) uniform BlendUniforms {
  uint blend_mode;
  uint _pad0;
  uint _pad1;
  uint _pad2;
} uniforms;
void main() {
#ifdef BASE_COLOUR
  vec4 base = texelFetch(base_texture, ivec2(0), 0);
#else
  vec4 base = texelFetch(base_texture, ivec2(gl_FragCoord.xy), 0);
#endif
#ifdef LAYER_RESAMPLED
  vec4 layer = texture(layer_texture, tex_coord);
#else
  vec4 layer = texelFetch(layer_texture, ivec2(gl_FragCoord.xy), 0);
#endif
#ifdef BLEND_MODE
  const uint mode = BLEND_MODE;
#else
  uint mode = uniforms.blend_mode > 16u ? 0u : uniforms.blend_mode;
#endif
  frag_color = blend_over(base, layer, mode);
}
)";

// A layer placed and blended in one pass, in place: `base_texture` is the pass's own target,
// read only at the fragment's own texel. The mode is always a constant here. In both blends,
// with BASE_COLOUR the base is the one texel of a picture of the clear colour instead, read as
// the cleared frame's would be.
const char* const kPlaceAndBlendMain = R"(
void main() {
#ifdef BASE_COLOUR
  vec4 base = texelFetch(base_texture, ivec2(0), 0);
#else
  vec4 base = texelFetch(base_texture, ivec2(gl_FragCoord.xy), 0);
#endif
  frag_color = blend_over(base, placed_layer(tex_coord * uniforms.resolution), BLEND_MODE);
}
)";

// Mask luma is read without the mask's alpha: mask pictures are premultiplied.
const char* const kMask = R"(
layout(binding = 0) uniform sampler2D layer_texture;
layout(binding = 1) uniform sampler2D mask_texture;
layout(std140, binding = 0) uniform MaskUniforms {
  uint mode;
  uint _pad0;
  uint _pad1;
  uint _pad2;
} uniforms;
void main() {
  vec4 layer = texelFetch(layer_texture, ivec2(gl_FragCoord.xy), 0);
  vec4 mask = texelFetch(mask_texture, ivec2(gl_FragCoord.xy), 0);
  float luma = clamp(0.2126 * mask.r + 0.7152 * mask.g + 0.0722 * mask.b, 0.0, 1.0);
  float coverage;
  if (uniforms.mode == 1u) coverage = luma;
  else if (uniforms.mode == 2u) coverage = 1.0 - mask.a;
  else if (uniforms.mode == 3u) coverage = 1.0 - luma;
  else coverage = mask.a;
  frag_color = vec4(layer.rgb, layer.a * coverage);
}
)";

const char* const kDifferenceKey = R"(
layout(binding = 0) uniform sampler2D layer_texture;
layout(binding = 1) uniform sampler2D reference_texture;
layout(std140, binding = 0) uniform DifferenceKeyUniforms {
  float threshold;
  float smoothness;
  float _pad0;
  float _pad1;
} uniforms;
void main() {
  vec4 layer = texelFetch(layer_texture, ivec2(gl_FragCoord.xy), 0);
  vec4 reference = texelFetch(reference_texture, ivec2(gl_FragCoord.xy), 0);
  vec3 d = abs(layer.rgb - reference.rgb);
  float magnitude = max(max(d.r, d.g), d.b);
  float t = max(uniforms.threshold, 0.0);
  float s = max(uniforms.smoothness, 0.0005);
  frag_color = vec4(layer.rgb, layer.a * smoothstep(t, t + s, magnitude));
}
)";

const char* const kTransitionComposite = R"(
layout(binding = 0) uniform sampler2D scene_texture;
layout(binding = 1) uniform sampler2D transitioned_texture;
layout(binding = 2) uniform sampler2D layer_texture;
void main() {
  vec4 scene = texelFetch(scene_texture, ivec2(gl_FragCoord.xy), 0);
  vec4 transitioned = texelFetch(transitioned_texture, ivec2(gl_FragCoord.xy), 0);
  float w = texelFetch(layer_texture, ivec2(gl_FragCoord.xy), 0).a;
  frag_color = mix(scene, transitioned, w);
}
)";

const char* const kSceneMix = R"(
layout(binding = 0) uniform sampler2D scene_texture;
layout(binding = 1) uniform sampler2D effected_texture;
layout(binding = 2) uniform sampler2D mask_texture;
layout(std140, binding = 0) uniform SceneMixUniforms {
  float opacity;
  uint mask_mode;
  uint _pad0;
  uint _pad1;
} uniforms;
void main() {
  vec4 scene = texelFetch(scene_texture, ivec2(gl_FragCoord.xy), 0);
  vec4 effected = texelFetch(effected_texture, ivec2(gl_FragCoord.xy), 0);
  float mask_alpha = texelFetch(mask_texture, ivec2(gl_FragCoord.xy), 0).a;
  float coverage = uniforms.mask_mode == 1u ? mask_alpha : (uniforms.mask_mode == 2u ? 1.0 - mask_alpha : 1.0);
  frag_color = mix(scene, effected, clamp(uniforms.opacity * coverage, 0.0, 1.0));
}
)";

}  // namespace compositor::shaders
