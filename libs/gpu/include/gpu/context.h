#pragma once
// The GPU context every GPU part shares: the device and its queue, the full-screen quad, the
// linear and nearest samplers, the texture-and-sampler bind group layout, the blit pipeline and
// the colour format of every texture.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/result.h"
#include "gpu/device.h"

namespace gpu {

struct GpuError {
  enum class Kind : std::uint8_t { NoAdapter, DeviceRequestFailed };
  Kind kind = Kind::NoAdapter;
  std::string detail;  // the refused request's error
  // "No WebGPU adapter is available" or "Failed to request a WebGPU device: {}".
  std::string text() const;
};

struct GpuContext {
  DevicePtr device;  // first: released last
  Buffer quad_buffer;
  Sampler linear_sampler;
  Sampler nearest_sampler;
  BindGroupLayout texture_bind_group_layout;
  RenderPipeline blit_pipeline;
  TextureFormat texture_format = TextureFormat::Rgba8Unorm;

  Device& queue() const { return *device; }
  std::uint64_t device_id() const { return device->id(); }
};

struct GpuContextOptions {
  bool bgra_test_mode = false;  // behave as a "bgra8unorm" back end (tests)
};

// VORNELO_GPU=off reports no adapter.
base::Result<GpuContext, GpuError> create_gpu_context(GpuContextOptions options = {});

// The full-screen vertex stage: tex_coord (0, 0) is the top-left of the target and texture row 0
// the top of every picture.
const std::string& fullscreen_vertex_glsl();
// The same stage with `declarations` after its own inputs and outputs, and `main_tail` at the end
// of main(), where tex_coord is set: for a stage that also hands on values worked out from it.
std::string fullscreen_vertex_glsl(std::string_view declarations, std::string_view main_tail);

// The start of every fragment shader: the version, the interpolated tex_coord and the output.
inline constexpr const char* kFragmentHeader = R"(#version 450 core
layout(location = 0) in vec2 tex_coord;
layout(location = 0) out vec4 frag_color;
)";

// One pass copying `source` over the whole `target`.
void gpu_blit_pass(const GpuContext& ctx, CommandEncoder& encoder, const Texture& source, const TextureView& target,
                   std::string label);

// One row of a shader table: a name and its fragment source. Rows that share a source hold the
// same text object, and so share one GL program.
struct ShaderRow {
  std::string_view name;
  std::shared_ptr<const std::string> source;
};
using PipelineMap = std::unordered_map<std::string, RenderPipeline>;

// The rows of a table in the order of `names`: each row takes its own source from `own`, or the
// source of the row `shared` names for it. A row without a source is a fault of the constant
// table (std::logic_error).
std::vector<ShaderRow> assemble_rows(std::span<const std::string_view> names,
                                     const std::map<std::string_view, std::shared_ptr<const std::string>>& own,
                                     const std::map<std::string_view, std::string_view>& shared);

// One module "{prefix}-{name}-shader" and pipeline "{prefix}-{name}-pipeline" per row, over the
// full-screen vertex module "{prefix}-fullscreen-shader". The programs are built at their first
// draw (a table has many rows and a frame uses few), so a row that does not build is reported
// then, to the error scope around that frame.
base::Result<PipelineMap, std::string> build_row_pipelines(const GpuContext& ctx, const std::string& prefix,
                                                       const PipelineLayout& layout,
                                                       const std::vector<ShaderRow>& rows);

// Usages of every texture a pass renders into.
inline constexpr std::uint32_t kRenderTargetUsage = kCopySrc | kCopyDst | kTextureBinding | kRenderAttachment;

// A bind group of `texture` and `sampler` on the context's texture layout.
BindGroup texture_bind_group(const GpuContext& ctx, std::string label, const Texture& texture, const Sampler& sampler);
// A uniform buffer holding `bytes` and its bind group on `layout`.
BindGroup uniform_bind_group(const GpuContext& ctx, std::string buffer_label, std::string group_label,
                             const BindGroupLayout& layout, const void* bytes, std::size_t size);
// A layout with one uniform buffer at binding 0.
BindGroupLayout uniform_layout(const GpuContext& ctx, std::string label);

// Records the standard pass: draw the quad with `pipeline` and `groups` over the whole
// `target`. The quad writes every pixel, so the old contents are not cleared first.
void quad_pass(const GpuContext& ctx, CommandEncoder& encoder, std::string label, const Texture& target,
               const RenderPipeline& pipeline, const std::vector<BindGroup>& groups);

// The quad drawn over `area` of `target` only, the rest of the target kept; `reads_target`
// when the shader reads the target's own texel at its fragment (a blend in place).
void quad_pass_over(const GpuContext& ctx, CommandEncoder& encoder, std::string label, const Texture& target,
                    const RenderPipeline& pipeline, const std::vector<BindGroup>& groups,
                    std::optional<PixelRect> area, bool reads_target);

// Uploads tightly packed RGBA rows (top row first), swapping red and blue in the "bgra8unorm"
// mode.
void upload_rgba(const GpuContext& ctx, const Texture& texture, const std::uint8_t* rgba);

// Reads a texture back as tightly packed RGBA rows, top row first: a copy with rows padded to
// 256 bytes, a mapping, a bounded wait, unpadding and the red/blue swap of "bgra8unorm". The
// bytes are returned raw (BGRA order in that mode) when `raw` is set.
base::Result<std::vector<std::uint8_t>, std::string> read_texture_rgba(const GpuContext& ctx, const Texture& texture,
                                                                   bool raw = false);

}  // namespace gpu
