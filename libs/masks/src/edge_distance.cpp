#include "masks/edge_distance.h"

#include <string>

namespace masks {

namespace {

// Cells hold (any pixel inside, any pixel outside, 0, 1); rows hold (inside, run high byte,
// run low byte, 1) where the run is the distance along the row to the nearest pixel of the
// other side, reach + 1 when there is none within reach.
const char* kEdgeBlock = R"(
layout(std140, binding = 0) uniform EdgeUniforms {
  vec2 resolution;
  float reach;
  float feather_half;
  vec2 cells;
  float cell_reach;
  float along_rows;    // the spread's axis: rows (1) or columns (0)
  vec2 mask_scale;     // mask texels per frame pixel
  float tile_reach;    // tiles above and below a tile whose cells count for it
  float inside_tiles;  // the tiles drawn: those inside only (1) or those near the edge (0)
} uniforms;
)";

std::string edge_common() {
  return std::string(kEdgeBlock) + "const int kCell = " + std::to_string(kEdgeCell) +
         ";\nconst int kTileCells = " + std::to_string(kEdgeTileCells) + ";\n";
}

// The mask is stretched over the frame: each pixel reads the texel under its centre, as the
// nearest sampler would (for a frame-sized mask, its own).
const char* kMaskSide = R"(
layout(binding = 0) uniform sampler2D mask_texture;
bool inside_at(ivec2 q) {
  ivec2 t = min(ivec2((vec2(q) + 0.5) * uniforms.mask_scale), textureSize(mask_texture, 0) - 1);
  return texelFetch(mask_texture, t, 0).r > 0.5;
}
)";

const char* kCells = R"(
void main() {
  ivec2 start = ivec2(gl_FragCoord.xy) * kCell;
  ivec2 stop = min(start + kCell, ivec2(uniforms.resolution));
  bool any_in = false, any_out = false;
  for (int y = start.y; y < stop.y; ++y) {
    for (int x = start.x; x < stop.x; ++x) {
      bool in_mask = inside_at(ivec2(x, y));
      any_in = any_in || in_mask;
      any_out = any_out || !in_mask;
    }
  }
  frag_color = vec4(any_in ? 1.0 : 0.0, any_out ? 1.0 : 0.0, 0.0, 1.0);
}
)";

// Run once along each axis: a cell then knows the sides of every cell within cell_reach, and
// so of every pixel within reach of its own.
const char* kSpread = R"(
layout(binding = 0) uniform sampler2D cell_texture;
void main() {
  ivec2 c = ivec2(gl_FragCoord.xy);
  ivec2 n = ivec2(uniforms.cells);
  ivec2 axis = uniforms.along_rows > 0.5 ? ivec2(1, 0) : ivec2(0, 1);
  int k = int(uniforms.cell_reach);
  vec2 sides = vec2(0.0);
  for (int i = -k; i <= k; ++i) {
    ivec2 q = c + axis * i;
    if (all(greaterThanEqual(q, ivec2(0))) && all(lessThan(q, n))) sides = max(sides, texelFetch(cell_texture, q, 0).rg);
  }
  frag_color = vec4(sides, 0.0, 1.0);
}
)";

// One instance of the quad per tile of kTileCells x kTileCells cells, collapsed to nothing off
// the screen unless the tile is one of those drawn: the rasteriser then shades only those. A
// branch in the fragment stage would not spare it the scans of the others: a software
// rasteriser runs both arms of a branch on every lane.
// Cells have both sides within reach near the edge only; every other cell has one side in all
// of its neighbourhood, and next to it no cell has the other one alone, so a tile without a
// cell near the edge is inside or outside as a whole.
const char* kTileVertex = R"(
layout(location = 0) in vec2 position;
layout(location = 0) out vec2 tex_coord;
layout(binding = 1) uniform sampler2D cell_texture;
void main() {
  ivec2 cells = ivec2(uniforms.cells);
  int across = (cells.x + kTileCells - 1) / kTileCells;
  ivec2 first = ivec2(gl_InstanceID % across, gl_InstanceID / across) * kTileCells;
  ivec2 last = min(first + kTileCells, cells);
  int extra = int(uniforms.tile_reach) * kTileCells;
  bool near_edge = false;
  for (int y = max(first.y - extra, 0); y < min(last.y + extra, cells.y); ++y) {
    for (int x = first.x; x < last.x; ++x) {
      vec2 sides = texelFetch(cell_texture, ivec2(x, y), 0).rg;
      near_edge = near_edge || (sides.r > 0.5 && sides.g > 0.5);
    }
  }
  bool inside = !near_edge && texelFetch(cell_texture, first, 0).r > 0.5;
  bool drawn = uniforms.inside_tiles > 0.5 ? inside : near_edge;
  vec2 pixel = min((vec2(first) + (position * 0.5 + 0.5) * vec2(last - first)) * float(kCell), uniforms.resolution);
  // Window row 0 is the picture's top row, as with the full-screen stage.
  tex_coord = pixel / uniforms.resolution;
  gl_Position = drawn ? vec4(tex_coord * 2.0 - 1.0, 0.0, 1.0) : vec4(-2.0, -2.0, 0.0, 1.0);
}
)";

// Within a tile drawn, pixels whose cells have one side only within reach take it from the
// cell and scan nothing: a lane done leaves its loop at once, and the loop ends when all of them
// are done.
const char* kRows = R"(
layout(binding = 1) uniform sampler2D cell_texture;
void main() {
  ivec2 p = ivec2(gl_FragCoord.xy);
  int width = int(uniforms.resolution.x);
  int reach = int(uniforms.reach);
  vec2 sides = texelFetch(cell_texture, p / kCell, 0).rg;
  bool near_edge = sides.r > 0.5 && sides.g > 0.5;
  bool in_mask = near_edge ? inside_at(p) : sides.r > 0.5;
  int run = reach + 1;
  for (int d = 1; d <= (near_edge ? reach : 0); ++d) {
    bool left = p.x - d >= 0 && inside_at(ivec2(p.x - d, p.y)) != in_mask;
    bool right = p.x + d < width && inside_at(ivec2(p.x + d, p.y)) != in_mask;
    if (left || right) {
      run = d;
      break;
    }
  }
  frag_color = vec4(in_mask ? 1.0 : 0.0, float(run / 256) / 255.0, float(run % 256) / 255.0, 1.0);
}
)";

// The nearest pixel of the other side is the nearest over the rows within reach of a row's own
// run and the row offset; rows farther than the best so far cannot beat it.
const char* kColumns = R"(
layout(binding = 0) uniform sampler2D row_texture;
layout(binding = 1) uniform sampler2D cell_texture;
float run_of(vec4 c) { return floor(c.g * 255.0 + 0.5) * 256.0 + floor(c.b * 255.0 + 0.5); }
// The squared distance to the other side of a pixel of side `in_mask` through the row texel c
// dy rows away.
float through(vec4 c, bool in_mask, float dy, float reach) {
  if ((c.r > 0.5) != in_mask) return dy * dy;
  float run = run_of(c);
  return run <= reach ? run * run + dy * dy : 1.0e20;
}
void main() {
  ivec2 p = ivec2(gl_FragCoord.xy);
  int height = int(uniforms.resolution.y);
  vec2 sides = texelFetch(cell_texture, p / kCell, 0).rg;
  bool near_edge = sides.r > 0.5 && sides.g > 0.5;
  vec4 own = texelFetch(row_texture, p, 0);
  bool in_mask = own.r > 0.5;
  float reach = uniforms.reach;
  // Far from the edge nothing is nearer than nothing: the scan stops at once.
  float best = near_edge ? through(own, in_mask, 0.0, reach) : 0.0;
  for (int d = 1; d <= int(reach); ++d) {
    float dy = float(d);
    if (dy * dy >= best) break;
    if (p.y - d >= 0) best = min(best, through(texelFetch(row_texture, ivec2(p.x, p.y - d), 0), in_mask, dy, reach));
    if (p.y + d < height) best = min(best, through(texelFetch(row_texture, ivec2(p.x, p.y + d), 0), in_mask, dy, reach));
  }
  float distance_across = near_edge && best < 1.0e20 ? sqrt(best) : 100000.0;
  frag_color = vec4(smoothstep(-uniforms.feather_half, uniforms.feather_half, in_mask ? distance_across : -distance_across));
}
)";

const char* kInside = R"(
void main() { frag_color = vec4(1.0); }
)";

struct EdgeUniforms {
  float resolution[2];
  float reach;
  float feather_half;
  float cells[2];
  float cell_reach;
  float along_rows;
  float mask_scale[2];
  float tile_reach;
  float inside_tiles;
};

}  // namespace

std::uint32_t edge_cells(std::uint32_t pixels) { return (pixels + kEdgeCell - 1) / kEdgeCell; }

std::uint32_t edge_cell_reach(std::uint32_t reach) { return (reach + kEdgeCell - 1) / kEdgeCell; }

std::uint32_t edge_tiles(std::uint32_t width, std::uint32_t height) {
  auto side = [](std::uint32_t pixels) { return (edge_cells(pixels) + kEdgeTileCells - 1) / kEdgeTileCells; };
  return side(width) * side(height);
}

std::uint32_t edge_tile_reach(std::uint32_t reach) {
  const std::uint32_t tile = kEdgeCell * kEdgeTileCells;
  return (reach + tile - 1) / tile;
}

EdgeDistancePipelines build_edge_distance_pipelines(const gpu::GpuContext& ctx) {
  gpu::Device& d = *ctx.device;
  gpu::Device::CurrentGuard guard(d);
  EdgeDistancePipelines p;
  p.uniform_layout = gpu::uniform_layout(ctx, "masks-edge-uniform-layout");
  const auto& tex = ctx.texture_bind_group_layout;
  auto one = d.create_pipeline_layout("masks-edge-one-texture-layout", {tex, p.uniform_layout});
  auto two = d.create_pipeline_layout("masks-edge-two-texture-layout", {tex, tex, p.uniform_layout});
  auto fullscreen = d.create_shader_module("masks-edge-fullscreen-shader", gpu::ShaderStage::Vertex,
                                           gpu::fullscreen_vertex_glsl());
  const std::string common = edge_common();
  auto tiles = d.create_shader_module("masks-edge-tiles-shader", gpu::ShaderStage::Vertex,
                                      "#version 450 core\n" + common + kTileVertex);
  const std::string head = gpu::kFragmentHeader + common;
  auto pipeline = [&](const char* name, const gpu::PipelineLayout& layout, const gpu::ShaderModule& vs,
                      const std::string& body) {
    auto fs = d.create_shader_module(std::string("masks-edge-") + name + "-shader", gpu::ShaderStage::Fragment,
                                     head + body);
    return d.create_deferred_render_pipeline(std::string("masks-edge-") + name + "-pipeline", layout, vs, fs);
  };
  p.cells_pipeline = pipeline("cells", one, fullscreen, std::string(kMaskSide) + kCells);
  p.spread_pipeline = pipeline("spread", one, fullscreen, kSpread);
  p.rows_pipeline = pipeline("rows", two, tiles, std::string(kMaskSide) + kRows);
  p.columns_pipeline = pipeline("columns", two, tiles, kColumns);
  p.inside_pipeline = pipeline("inside", two, tiles, kInside);
  return p;
}

gpu::Texture feather_near_edges(const EdgeDistancePipelines& p, const gpu::GpuContext& ctx,
                                gpu::CommandEncoder& encoder, const gpu::Texture& mask, std::uint32_t width,
                                std::uint32_t height, float feather, std::uint32_t reach) {
  gpu::Device& d = *ctx.device;
  gpu::Device::CurrentGuard guard(d);
  const std::uint32_t cw = edge_cells(width), ch = edge_cells(height);
  EdgeUniforms u{};
  u.resolution[0] = static_cast<float>(width);
  u.resolution[1] = static_cast<float>(height);
  u.reach = static_cast<float>(reach);
  u.feather_half = feather * 0.5f;
  u.cells[0] = static_cast<float>(cw);
  u.cells[1] = static_cast<float>(ch);
  u.cell_reach = static_cast<float>(edge_cell_reach(reach));
  u.mask_scale[0] = static_cast<float>(mask->width) / static_cast<float>(width);
  u.mask_scale[1] = static_cast<float>(mask->height) / static_cast<float>(height);
  auto groups_of = [&](std::initializer_list<gpu::Texture> inputs) {
    std::vector<gpu::BindGroup> groups;
    for (const auto& t : inputs)
      groups.push_back(gpu::texture_bind_group(ctx, "masks-edge-texture-bind-group", t, ctx.nearest_sampler));
    groups.push_back(gpu::uniform_bind_group(ctx, "masks-edge-uniform-buffer", "masks-edge-uniform-bind-group",
                                             p.uniform_layout, &u, sizeof u));
    return groups;
  };
  auto cell_pass = [&](const char* label, const gpu::RenderPipeline& pipeline, const gpu::Texture& input) {
    gpu::Texture target = d.create_texture(label, cw, ch, gpu::kRenderTargetUsage);
    gpu::quad_pass(ctx, encoder, "masks-edge-pass", target, pipeline, groups_of({input}));
    return target;
  };
  // The tiles of one kind drawn over what `target` holds.
  auto tile_pass = [&](const gpu::Texture& target, const gpu::RenderPipeline& pipeline, const gpu::Texture& input,
                       const gpu::Texture& near) {
    auto pass = encoder.begin_render_pass("masks-edge-pass", target, gpu::LoadOp::Load, std::nullopt, false);
    pass.set_pipeline(pipeline);
    pass.set_vertex_buffer(0, ctx.quad_buffer);
    std::uint32_t i = 0;
    for (const auto& g : groups_of({input, near})) pass.set_bind_group(i++, g);
    pass.draw(6, edge_tiles(width, height));
    pass.end();
  };
  u.along_rows = 1.0f;
  gpu::Texture cells = cell_pass("masks-edge-cells", p.cells_pipeline, mask);
  gpu::Texture across = cell_pass("masks-edge-cells-across", p.spread_pipeline, cells);
  u.along_rows = 0.0f;
  gpu::Texture near = cell_pass("masks-edge-cells-near", p.spread_pipeline, across);
  // Rows only where the columns read them: the tiles near the edge and those within reach above
  // and below them. The rest of the texture is never read, and never written.
  gpu::Texture rows = d.create_texture("masks-edge-rows", width, height, gpu::kRenderTargetUsage);
  u.tile_reach = static_cast<float>(edge_tile_reach(reach));
  tile_pass(rows, p.rows_pipeline, mask, near);
  u.tile_reach = 0.0f;
  gpu::Texture output = d.create_texture("masks-feather-output", width, height, gpu::kRenderTargetUsage);
  encoder.begin_render_pass("masks-edge-clear-pass", output, {0, 0, 0, 0}).end();
  u.inside_tiles = 1.0f;
  tile_pass(output, p.inside_pipeline, rows, near);
  u.inside_tiles = 0.0f;
  tile_pass(output, p.columns_pipeline, rows, near);
  return output;
}

}  // namespace masks
