/*
 * Finds a nearby seed for each pixel by passing seed coordinates between pixels in ever shorter
 * jumps. jump_flood first has the init pipeline write each seed pixel's own coordinate, then runs
 * the step pipeline with strides that halve down to 1, each pixel keeping the nearest seed among
 * nine samples. Two textures take turns as source and target, and sdf_pass records one such pass
 * into the caller's encoder. The pipelines must have been built by build_sdf_pipelines beforehand.
 */
#include "masks/sdf.h"

#include <algorithm>
#include <cmath>

namespace masks {

namespace {

// Each coordinate is split into two bytes: x = 1919 is stored as 7 and 127, and read back as 7 *
// 256 + 127. The added 0.5 rounds each channel to its byte, so the values must be read unfiltered:
// a blend of two texels would decode to an unrelated position. no_seed needs all four bytes at 253
// or more, which a real seed first reaches with x and y both 65021.
const char* kSeedCoding = R"(
vec4 encode_seed(vec2 p) {
  return vec4(floor(p.x / 256.0) / 255.0, (p.x - 256.0 * floor(p.x / 256.0)) / 255.0,
              floor(p.y / 256.0) / 255.0, (p.y - 256.0 * floor(p.y / 256.0)) / 255.0);
}
vec2 decode_seed(vec4 c) {
  return vec2(floor(c.r * 255.0 + 0.5) * 256.0 + floor(c.g * 255.0 + 0.5),
              floor(c.b * 255.0 + 0.5) * 256.0 + floor(c.a * 255.0 + 0.5));
}
bool no_seed(vec4 c) { return all(greaterThan(c, vec4(0.99))); }
)";

// The mask is sampled at tex_coord, so one of another size is stretched over the frame, while the
// stored seed is in frame pixels. At a pixel's centre the floor gives its own index: pixel 3 of 8
// has tex_coord 0.4375, and 3.5 becomes 3.
const char* kInit = R"(
layout(binding = 0) uniform sampler2D mask_texture;
layout(std140, binding = 0) uniform JfaInitUniforms {
  vec2 resolution;
  float invert;
  float _padding;
} uniforms;
void main() {
  float m = texture(mask_texture, tex_coord).r;
  bool seed = uniforms.invert > 0.5 ? m < 0.5 : m > 0.5;
  frag_color = seed ? encode_seed(floor(tex_coord * uniforms.resolution)) : vec4(1.0);
}
)";

// Squared distances pick the same seed as distances (ties included: both are exact integers
// here), and the samples are selected without branches, which a SIMD software renderer would
// run on every lane anyway.
const char* kStep = R"(
layout(binding = 0) uniform sampler2D previous;
layout(std140, binding = 0) uniform JfaStepUniforms {
  vec2 resolution;
  float step_size;
  float _padding;
} uniforms;
// The sample point tex_coord + offset * step / resolution is the centre of texel p + offset *
// step, and it lies within 0..1 exactly when that texel is inside the frame: the texel is
// fetched directly.
void main() {
  vec2 p = floor(tex_coord * uniforms.resolution);
  ivec2 size = ivec2(uniforms.resolution);
  ivec2 pi = ivec2(p);
  int stride = int(uniforms.step_size);
  float best = 1.0e20;
  vec2 best_seed = vec2(65535.0);
  for (int y = -1; y <= 1; ++y) {
    for (int x = -1; x <= 1; ++x) {
      ivec2 at = pi + ivec2(x, y) * stride;
      bool inside = at.x >= 0 && at.x < size.x && at.y >= 0 && at.y < size.y;
      vec4 c = texelFetch(previous, clamp(at, ivec2(0), size - 1), 0);
      vec2 s = decode_seed(c);
      vec2 d = p - s;
      float d2 = dot(d, d);
      bool take = inside && !no_seed(c) && d2 < best;
      best = take ? d2 : best;
      best_seed = take ? s : best_seed;
    }
  }
  frag_color = best < 1.0e20 ? encode_seed(best_seed) : vec4(1.0);
}
)";

}  // namespace

const char* seed_coding_glsl() { return kSeedCoding; }

compositor::Expected<SdfPipelines, std::string> build_sdf_pipelines(const gpu::GpuContext& ctx) {
  gpu::Device& d = *ctx.device;
  gpu::Device::CurrentGuard guard(d);
  SdfPipelines p;
  p.texture_layout = d.create_bind_group_layout("gpu-sdf-texture-bind-group-layout",
                                                {gpu::BindingType::Texture, gpu::BindingType::Sampler});
  p.uniform_layout = gpu::uniform_layout(ctx, "gpu-sdf-uniform-bind-group-layout");
  // One layout serves both pipelines, as each shader reads one texture and one block of four
  // floats.
  auto layout = d.create_pipeline_layout("gpu-sdf-pipeline-layout", {p.texture_layout, p.uniform_layout});
  auto vs = d.create_shader_module("gpu-sdf-fullscreen-shader", gpu::ShaderStage::Vertex, gpu::fullscreen_vertex_glsl());
  const std::string head = std::string(gpu::kFragmentHeader) + kSeedCoding;
  auto init = d.create_shader_module("gpu-jfa-init-shader", gpu::ShaderStage::Fragment, head + kInit);
  auto step = d.create_shader_module("gpu-jfa-step-shader", gpu::ShaderStage::Fragment, head + kStep);
  auto init_pipeline = d.create_render_pipeline("gpu-jfa-init-pipeline", layout, vs, init);
  // The first failure is returned at once, so a caller gets both pipelines or an error.
  if (!init_pipeline) return compositor::Err{init_pipeline.error()};
  auto step_pipeline = d.create_render_pipeline("gpu-jfa-step-pipeline", layout, vs, step);
  if (!step_pipeline) return compositor::Err{step_pipeline.error()};
  p.init_pipeline = *init_pipeline;
  p.step_pipeline = *step_pipeline;
  return p;
}

// Rounding up makes the strides add up to at least the longest offset in the frame: 1920 needs 11
// steps, whose strides 1024 .. 1 sum to 2047, while 10 steps would stop at 1023.
std::uint32_t jump_flood_steps(std::uint32_t width, std::uint32_t height) {
  const double steps = std::ceil(std::log2(static_cast<double>(std::max(width, height))));
  // log2 of 0 is -infinity: no steps.
  return steps > 0 && std::isfinite(steps) ? static_cast<std::uint32_t>(steps) : 0;
}

std::uint32_t jump_flood_steps(std::uint32_t width, std::uint32_t height, std::uint32_t reach) {
  std::uint32_t n = 0;
  while (n < 32 && ((std::uint64_t{1} << n) - 1) < reach) ++n;
  return std::min(n, jump_flood_steps(width, height));
}

// The four floats fill the uniform block of either shader: the resolution, then invert or the step
// size, then padding. `source` and `target` must be different textures, because a pass cannot
// reliably read what it is drawing into.
void sdf_pass(const SdfPipelines& p, const gpu::GpuContext& ctx, gpu::CommandEncoder& encoder,
              const gpu::Texture& source, const gpu::Texture& target, const gpu::RenderPipeline& pipeline,
              const float (&uniforms)[4]) {
  gpu::Device& d = *ctx.device;
  gpu::BindGroupEntry tex, smp;
  tex.binding = 0;
  tex.texture = source;
  smp.binding = 1;
  smp.sampler = ctx.nearest_sampler;
  auto texture_group = d.create_bind_group("gpu-sdf-texture-bind-group", p.texture_layout, {tex, smp});
  auto uniform_group = gpu::uniform_bind_group(ctx, "gpu-sdf-uniform-buffer", "gpu-sdf-uniform-bind-group",
                                               p.uniform_layout, uniforms, sizeof uniforms);
  gpu::quad_pass(ctx, encoder, "gpu-sdf-render-pass", target, pipeline, {texture_group, uniform_group});
}

gpu::Texture jump_flood(const SdfPipelines& p, const gpu::GpuContext& ctx, gpu::CommandEncoder& encoder,
                        const gpu::Texture& mask, std::uint32_t width, std::uint32_t height, bool invert,
                        std::uint32_t reach) {
  gpu::Device& d = *ctx.device;
  gpu::Device::CurrentGuard guard(d);
  gpu::Texture ping = d.create_texture("gpu-jfa-ping-texture", width, height, gpu::kRenderTargetUsage);
  gpu::Texture pong = d.create_texture("gpu-jfa-pong-texture", width, height, gpu::kRenderTargetUsage);
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  const float init[4] = {w, h, invert ? 1.0f : 0.0f, 0.0f};
  // The seeds go into ping, which the first step reads; a frame that needs no steps returns them
  // as they are.
  sdf_pass(p, ctx, encoder, mask, ping, p.init_pipeline, init);
  const std::uint32_t steps = jump_flood_steps(width, height, reach);
  for (std::uint32_t i = 0; i < steps; ++i) {
    // Strides run from longest to shortest, 128, 64 .. 1 for 8 steps: the long jumps carry seeds
    // far and the short ones settle which is nearest.
    const std::uint32_t k = steps - 1 - i;
    const float step[4] = {w, h, static_cast<float>(1u << k), 0.0f};
    sdf_pass(p, ctx, encoder, ping, pong, p.step_pipeline, step);
    // After the swap ping holds the newest result, so the next step reads it and the return below
    // is right for any number of steps.
    std::swap(ping, pong);
  }
  return ping;
}

}  // namespace masks
