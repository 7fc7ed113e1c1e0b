#pragma once
// Feathered mask edges: the signed distance to the mask boundary, mapped through a smooth step
// as wide as the feather and centred on the boundary. The distances come from scans near the
// edge (edge_distance.h), or from two jump floods for a feather too wide to scan.

#include <cstdint>
#include <string>

#include "compositor-records/expected.h"
#include "gpu/context.h"
#include "masks/edge_distance.h"
#include "masks/sdf.h"

namespace masks {

struct MaskDistanceRenderer {
  SdfPipelines sdf;
  gpu::BindGroupLayout inside_layout;
  gpu::BindGroupLayout outside_layout;
  gpu::BindGroupLayout uniform_layout;
  gpu::RenderPipeline distance_pipeline;
  EdgeDistancePipelines edge;
};

compositor::Expected<MaskDistanceRenderer, std::string> build_mask_pipelines(const gpu::GpuContext& ctx);

// How far the floods of a feather must carry seeds: half the feather, rounded up, and a pixel.
std::uint32_t feather_reach(float feather);

// A width x height coverage texture (the same value in all four channels) for feather > 0.
gpu::Texture feather_mask(const MaskDistanceRenderer& r, const gpu::GpuContext& ctx, gpu::CommandEncoder& encoder,
                          const gpu::Texture& mask, std::uint32_t width, std::uint32_t height, float feather);

}  // namespace masks
