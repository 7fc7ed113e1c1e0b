/*
 * Turns a mask into a coverage ramp centred on its boundary, by one of two routes picked per call
 * from the reach of the feather. build_mask_pipelines prepares both routes beforehand. A short
 * reach is handed whole to the scans near the edge; a longer one records two jump floods, one
 * seeded inside the mask and one outside, and a last pass that turns the difference of their
 * distances into coverage.
 */
#include "masks/feather.h"

#include <cmath>
#include <cstdint>

namespace masks {

namespace {

// A seed pixel finds itself at distance 0 in its own flood, so d_out - d_in is positive inside and
// negative outside. With feather_half 150, a pixel 75 inside gives t = 225 / 300 = 0.75 and a
// coverage of about 0.84. A missing seed counts as 100000 away, which puts the pixel on the flat
// part of the ramp.
const char* kDistance = R"(
layout(binding = 0) uniform sampler2D inside_texture;
layout(binding = 1) uniform sampler2D outside_texture;
layout(std140, binding = 0) uniform DistanceUniforms {
  vec2 resolution;
  float feather_half;
  float _padding;
} uniforms;
void main() {
  vec2 p = floor(tex_coord * uniforms.resolution);
  // Both floods are frame-sized: the fragment's own texel.
  vec4 inside = texelFetch(inside_texture, ivec2(gl_FragCoord.xy), 0);
  vec4 outside = texelFetch(outside_texture, ivec2(gl_FragCoord.xy), 0);
  float d_in = no_seed(inside) ? 100000.0 : distance(p, decode_seed(inside));
  float d_out = no_seed(outside) ? 100000.0 : distance(p, decode_seed(outside));
  float alpha = smoothstep(-uniforms.feather_half, uniforms.feather_half, d_out - d_in);
  frag_color = vec4(alpha);
}
)";

}  // namespace

// A feather of 254 gives 127 + 1 = 128, the last one scanned; 255 gives 128 + 1 = 129 and is
// flooded.
std::uint32_t feather_reach(float feather) {
  const double half = std::ceil(static_cast<double>(feather) * 0.5);
  // Written as a negation so that NaN is caught along with negative halves: converting either to
  // unsigned would be undefined.
  if (!(half >= 0)) return 1;
  // UINT32_MAX stands for no limit, since jump_flood_steps caps the passes at what the frame
  // needs.
  return half >= 65535 ? UINT32_MAX : static_cast<std::uint32_t>(half) + 1;
}

compositor::Expected<MaskDistanceRenderer, std::string> build_mask_pipelines(const gpu::GpuContext& ctx) {
  gpu::Device& d = *ctx.device;
  gpu::Device::CurrentGuard guard(d);
  MaskDistanceRenderer r;
  const std::vector<gpu::BindingType> texture_entries = {gpu::BindingType::Texture, gpu::BindingType::Sampler};
  r.inside_layout = d.create_bind_group_layout("gpu-mask-distance-inside-layout", texture_entries);
  r.outside_layout = d.create_bind_group_layout("gpu-mask-distance-outside-layout", texture_entries);
  r.uniform_layout = gpu::uniform_layout(ctx, "gpu-mask-distance-uniform-layout");
  auto layout =
      d.create_pipeline_layout("gpu-mask-distance-pipeline-layout", {r.inside_layout, r.outside_layout, r.uniform_layout});
  auto vs = d.create_shader_module("gpu-mask-distance-fullscreen-shader", gpu::ShaderStage::Vertex,
                                   gpu::fullscreen_vertex_glsl());
  // The seed functions come before kDistance, which calls them, and are the same ones the floods
  // encode with.
  auto fs = d.create_shader_module("gpu-mask-distance-fragment-shader", gpu::ShaderStage::Fragment,
                                   std::string(gpu::kFragmentHeader) + seed_coding_glsl() + kDistance);
  auto pipeline = d.create_render_pipeline("gpu-mask-distance-pipeline", layout, vs, fs);
  if (!pipeline) return compositor::Err{pipeline.error()};
  r.distance_pipeline = *pipeline;
  auto sdf = build_sdf_pipelines(ctx);
  if (!sdf) return compositor::Err{sdf.error()};
  r.sdf = *sdf;
  // These pipelines are deferred, so a shader failure in them does not show in this function's
  // result.
  r.edge = build_edge_distance_pipelines(ctx);
  return r;
}

gpu::Texture feather_mask(const MaskDistanceRenderer& r, const gpu::GpuContext& ctx, gpu::CommandEncoder& encoder,
                          const gpu::Texture& mask, std::uint32_t width, std::uint32_t height, float feather) {
  gpu::Device& d = *ctx.device;
  gpu::Device::CurrentGuard guard(d);
  // The ramp is flat beyond half the feather from the edge: a pixel whose nearest pixel of the
  // other side is farther comes out fully in or out whatever farther one is found for it, so
  // the search need only reach that far (a pixel more for rounding), not across the frame.
  const std::uint32_t reach = feather_reach(feather);
  if (reach <= kEdgeDistanceMaxReach)
    return feather_near_edges(r.edge, ctx, encoder, mask, width, height, feather, reach);
  gpu::Texture inside = jump_flood(r.sdf, ctx, encoder, mask, width, height, false, reach);
  gpu::Texture outside = jump_flood(r.sdf, ctx, encoder, mask, width, height, true, reach);
  gpu::Texture output = d.create_texture("masks-feather-output", width, height, gpu::kRenderTargetUsage);
  // The layouts declare a sampler at binding 1, so one is bound although kDistance only fetches
  // texels.
  auto group = [&](const char* label, const gpu::BindGroupLayout& layout, const gpu::Texture& t) {
    gpu::BindGroupEntry tex, smp;
    tex.binding = 0;
    tex.texture = t;
    smp.binding = 1;
    smp.sampler = ctx.nearest_sampler;
    return d.create_bind_group(label, layout, {tex, smp});
  };
  auto inside_group = group("gpu-mask-distance-inside-bind-group", r.inside_layout, inside);
  auto outside_group = group("gpu-mask-distance-outside-bind-group", r.outside_layout, outside);
  const float uniforms[4] = {static_cast<float>(width), static_cast<float>(height), feather * 0.5f, 0.0f};
  auto uniform_group = gpu::uniform_bind_group(ctx, "gpu-mask-distance-uniform-buffer",
                                               "gpu-mask-distance-uniform-bind-group", r.uniform_layout, uniforms,
                                               sizeof uniforms);
  // The groups follow the order of the pipeline layout: inside, outside, uniforms.
  gpu::quad_pass(ctx, encoder, "gpu-mask-distance-render-pass", output, r.distance_pipeline,
                 {inside_group, outside_group, uniform_group});
  return output;
}

}  // namespace masks
