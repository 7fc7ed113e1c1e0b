#pragma once
// Jump flooding: for every pixel, the coordinate of the nearest seed pixel of a mask, encoded
// in the four 8-bit channels (x high, x low, y high, y low; all four above 0.99 is "no seed").

#include <cstdint>
#include <string>

#include "compositor-records/expected.h"
#include "gpu/context.h"

namespace masks {

// GLSL functions encode_seed, decode_seed and no_seed, shared by every pass that reads seeds.
const char* seed_coding_glsl();

struct SdfPipelines {
  gpu::BindGroupLayout texture_layout;
  gpu::BindGroupLayout uniform_layout;
  gpu::RenderPipeline init_pipeline;
  gpu::RenderPipeline step_pipeline;
};

compositor::Expected<SdfPipelines, std::string> build_sdf_pipelines(const gpu::GpuContext& ctx);

// ceil(log2(max(width, height))): 0 for a 1 x 1 frame, 11 for 1920 x 1080.
std::uint32_t jump_flood_steps(std::uint32_t width, std::uint32_t height);

// The steps that carry a seed `reach` pixels along each axis (steps 2^(n-1) .. 1 add up to
// 2^n - 1), never more than the whole frame needs.
std::uint32_t jump_flood_steps(std::uint32_t width, std::uint32_t height, std::uint32_t reach);

// One pass of `pipeline` from `source` into `target` (cleared to "no seed"), read through the
// nearest sampler.
void sdf_pass(const SdfPipelines& p, const gpu::GpuContext& ctx, gpu::CommandEncoder& encoder,
              const gpu::Texture& source, const gpu::Texture& target, const gpu::RenderPipeline& pipeline,
              const float (&uniforms)[4]);

// The nearest-seed texture; seeds are the pixels whose red is above 0.5, or below 0.5 when
// `invert` is set. Only seeds within `reach` pixels need be found: farther ones may come out as
// a farther seed or none.
gpu::Texture jump_flood(const SdfPipelines& p, const gpu::GpuContext& ctx, gpu::CommandEncoder& encoder,
                        const gpu::Texture& mask, std::uint32_t width, std::uint32_t height, bool invert,
                        std::uint32_t reach = UINT32_MAX);

}  // namespace masks
