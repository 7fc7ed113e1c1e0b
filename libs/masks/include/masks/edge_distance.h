#pragma once
// Exact distances to the other side of a mask edge, worked out only near the edge: a coarse
// grid of cells tells which pixels have both sides within reach, and only those scan their row
// and then their column for the nearest pixel of the other side (a separable distance
// transform). Everything farther from the edge is fully in or out, and costs a fetch or two.
// Three passes over the cells, then the rows and the coverage drawn over the tiles along the
// edge only (the coverage cleared first and filled inside): jump flooding takes two floods of
// frame-sized passes, and on a software rasteriser a frame-sized pass costs about as much as
// the fetches of all its pixels.

#include <cstdint>

#include "gpu/context.h"

namespace masks {

// Pixels per side of a cell of the coarse grid, and cells per side of the tiles drawn near the
// edge.
inline constexpr std::uint32_t kEdgeCell = 8;
inline constexpr std::uint32_t kEdgeTileCells = 4;

// The widest reach drawn this way: the scans near the edge grow with the square of the reach,
// and about this far the floods cost as little.
inline constexpr std::uint32_t kEdgeDistanceMaxReach = 128;

struct EdgeDistancePipelines {
  gpu::BindGroupLayout uniform_layout;
  gpu::RenderPipeline cells_pipeline;    // which sides each cell holds
  gpu::RenderPipeline spread_pipeline;   // the same, gathered over the cells within reach
  gpu::RenderPipeline rows_pipeline;     // the side and the distance along the row
  gpu::RenderPipeline columns_pipeline;  // the nearest over the rows within reach, as coverage
  gpu::RenderPipeline inside_pipeline;   // full coverage, for tiles inside only
};

// Programs built at their first draw (a failure goes to that frame's error scope).
EdgeDistancePipelines build_edge_distance_pipelines(const gpu::GpuContext& ctx);

// Cells of the grid over one side of the frame, and the cells a reach spans.
std::uint32_t edge_cells(std::uint32_t pixels);
std::uint32_t edge_cell_reach(std::uint32_t reach);
// Tiles of the frame, each drawn as one instance of the quad, and the tiles a reach spans.
std::uint32_t edge_tiles(std::uint32_t width, std::uint32_t height);
std::uint32_t edge_tile_reach(std::uint32_t reach);

// The feathered coverage of `mask` (stretched over width x height; inside where red is above
// 0.5): smoothstep(-feather / 2, feather / 2, signed distance to the nearest pixel of the
// other side), for a reach (feather_reach) of at most kEdgeDistanceMaxReach.
gpu::Texture feather_near_edges(const EdgeDistancePipelines& p, const gpu::GpuContext& ctx,
                                gpu::CommandEncoder& encoder, const gpu::Texture& mask, std::uint32_t width,
                                std::uint32_t height, float feather, std::uint32_t reach);

}  // namespace masks
