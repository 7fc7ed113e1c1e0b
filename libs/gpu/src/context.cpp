/*
 * Opens a device and builds the shared pieces for drawing full-screen passes: a quad, two
 * samplers, a texture layout and a blit pipeline, all held in one GpuContext that the other
 * functions take. Pass helpers record into a CommandEncoder, so their drawing waits until the
 * device submits the finished commands, while uploads and readback act at once. The picture
 * convention throughout is top row first, and the vertex shader's flipped y keeps it. Pixels enter
 * and leave as RGBA bytes, swapped on the CPU when the device transfers BGRA.
 */
#include "gpu/context.h"

#include <cstring>
#include <stdexcept>

namespace gpu {

std::string GpuError::text() const {
  if (kind == Kind::NoAdapter) return "No WebGPU adapter is available";
  return "Failed to request a WebGPU device: " + detail;
}

// The declarations land at global scope and the tail inside main after gl_Position is set, so a
// tail can use or override both outputs. Position (-1, 1) gives tex_coord (0, 0) and clip y -1,
// which is the first row of source and target alike.
std::string fullscreen_vertex_glsl(std::string_view declarations, std::string_view main_tail) {
  // y is negated: GL puts clip y = +1 on the last row of a target, and every picture here has
  // its top row first.
  std::string text = R"(#version 450 core
layout(location = 0) in vec2 position;
layout(location = 0) out vec2 tex_coord;
)";
  text += declarations;
  text += R"(void main() {
  tex_coord = vec2(position.x * 0.5 + 0.5, 0.5 - position.y * 0.5);
  gl_Position = vec4(position.x, -position.y, 0.0, 1.0);
)";
  text += main_tail;
  text += "}\n";
  return text;
}

const std::string& fullscreen_vertex_glsl() {
  static const std::string text = fullscreen_vertex_glsl({}, {});
  return text;
}

namespace {
const char* kBlitFragment = R"(layout(binding = 0) uniform sampler2D input_texture;
void main() { frag_color = texture(input_texture, tex_coord); }
)";
}  // namespace

// Fails with NoAdapter when the device reports none, and with DeviceRequestFailed plus a detail
// text for other causes, including a blit pipeline that does not build.
base::Result<GpuContext, GpuError> create_gpu_context(GpuContextOptions options) {
  auto device = Device::open(Device::Options{options.bgra_test_mode});
  if (!device) {
    if (device.error().no_adapter) return base::Err{GpuError{GpuError::Kind::NoAdapter, {}}};
    return base::Err{GpuError{GpuError::Kind::DeviceRequestFailed, device.error().detail}};
  }
  GpuContext ctx;
  ctx.device = *device;
  Device& d = *ctx.device;
  // Keeps the context current over the whole setup, so the guards inside the create calls only
  // nest instead of binding and unbinding each time.
  Device::CurrentGuard guard(d);
  ctx.texture_format = d.texture_format();
  // Two triangles of three x, y pairs cover clip space. The count of six vertices is repeated in
  // draw_quad, and the 8-byte stride in Device::run_pass.
  const float quad[12] = {-1, -1, 1, -1, -1, 1, -1, 1, 1, -1, 1, 1};
  ctx.quad_buffer = d.create_buffer_init("gpu-fullscreen-quad-buffer", quad, sizeof quad, kVertex);
  ctx.linear_sampler = d.create_sampler("gpu-linear-sampler", true);
  ctx.nearest_sampler = d.create_sampler("gpu-nearest-sampler", false);
  // The order here fixes the binding numbers: texture 0 and sampler 1, as texture_bind_group fills
  // them.
  ctx.texture_bind_group_layout =
      d.create_bind_group_layout("gpu-texture-sampler-bind-group-layout", {BindingType::Texture, BindingType::Sampler});
  auto vs = d.create_shader_module("gpu-fullscreen-shader", ShaderStage::Vertex, fullscreen_vertex_glsl());
  auto fs = d.create_shader_module("gpu-blit-shader", ShaderStage::Fragment, std::string(kFragmentHeader) + kBlitFragment);
  auto layout = d.create_pipeline_layout("gpu-blit-pipeline-layout", {ctx.texture_bind_group_layout});
  auto pipeline = d.create_render_pipeline("gpu-blit-pipeline", layout, vs, fs);
  // The blit shader is constant text; a driver that refuses it cannot run anything else.
  if (!pipeline) return base::Err{GpuError{GpuError::Kind::DeviceRequestFailed, pipeline.error()}};
  ctx.blit_pipeline = *pipeline;
  return ctx;
}

// The pipelines are deferred, so a shader that does not compile is not reported here but when its
// pipeline is first built, normally by the first pass that draws with it.
base::Result<PipelineMap, std::string> build_row_pipelines(const GpuContext& ctx, const std::string& prefix,
                                                       const PipelineLayout& layout,
                                                       const std::vector<ShaderRow>& rows) {
  Device& d = *ctx.device;
  Device::CurrentGuard guard(d);
  auto vs = d.create_shader_module(prefix + "-fullscreen-shader", ShaderStage::Vertex, fullscreen_vertex_glsl());
  PipelineMap out;
  for (const auto& row : rows) {
    std::string name(row.name);
    auto fs = d.create_shader_module(prefix + "-" + name + "-shader", ShaderStage::Fragment, row.source);
    // std::move is just a cast at this point, so the label argument still reads the full name; the
    // string moves later, inside emplace.
    out.emplace(std::move(name), d.create_deferred_render_pipeline(prefix + "-" + name + "-pipeline", layout, vs, fs));
  }
  return out;
}

// Rows come out in the order of names. A name found in shared takes its source from the entry it
// maps to, looked up one step deep, yet keeps its own name; both rows then point at the same
// string.
std::vector<ShaderRow> assemble_rows(std::span<const std::string_view> names,
                                     const std::map<std::string_view, std::shared_ptr<const std::string>>& own,
                                     const std::map<std::string_view, std::string_view>& shared) {
  std::vector<ShaderRow> rows;
  rows.reserve(names.size());
  for (std::string_view name : names) {
    auto o = shared.find(name);
    auto it = own.find(o == shared.end() ? name : o->second);
    if (it == own.end()) throw std::logic_error("shader row without a source: " + std::string(name));
    rows.push_back({name, it->second});
  }
  return rows;
}

// Binding numbers are indices into the layout's entries, which run_pass translates into GL units.
BindGroup texture_bind_group(const GpuContext& ctx, std::string label, const Texture& texture, const Sampler& sampler) {
  BindGroupEntry tex;
  tex.binding = 0;
  tex.texture = texture;
  BindGroupEntry smp;
  smp.binding = 1;
  smp.sampler = sampler;
  return ctx.device->create_bind_group(std::move(label), ctx.texture_bind_group_layout, {tex, smp});
}

BindGroup uniform_bind_group(const GpuContext& ctx, std::string buffer_label, std::string group_label,
                             const BindGroupLayout& layout, const void* bytes, std::size_t size) {
  BindGroupEntry e;
  e.binding = 0;
  e.buffer = ctx.device->create_buffer_init(std::move(buffer_label), bytes, size, kUniform | kCopyDst);
  return ctx.device->create_bind_group(std::move(group_label), layout, {e});
}

BindGroupLayout uniform_layout(const GpuContext& ctx, std::string label) {
  return ctx.device->create_bind_group_layout(std::move(label), {BindingType::UniformBuffer});
}

namespace {
// A group's position in the vector is its group index, so the order must match the pipeline
// layout.
void draw_quad(const GpuContext& ctx, RenderPassEncoder pass, const RenderPipeline& pipeline,
               const std::vector<BindGroup>& groups) {
  pass.set_pipeline(pipeline);
  pass.set_vertex_buffer(0, ctx.quad_buffer);
  std::uint32_t i = 0;
  for (const auto& g : groups) pass.set_bind_group(i++, g);
  pass.draw(6, 1);
  pass.end();
}
}  // namespace

// DontCare leaves the old pixels in place, and these may come from a recycled texture. The
// pipeline must therefore write each pixel of the target.
void quad_pass(const GpuContext& ctx, CommandEncoder& encoder, std::string label, const Texture& target,
               const RenderPipeline& pipeline, const std::vector<BindGroup>& groups) {
  draw_quad(ctx, encoder.begin_render_pass(std::move(label), target, LoadOp::DontCare, std::nullopt, false), pipeline,
            groups);
}

// Pixels outside area keep their value. Pass reads_target when a group samples the target itself,
// so that a texture barrier comes before the draw.
void quad_pass_over(const GpuContext& ctx, CommandEncoder& encoder, std::string label, const Texture& target,
                    const RenderPipeline& pipeline, const std::vector<BindGroup>& groups,
                    std::optional<PixelRect> area, bool reads_target) {
  draw_quad(ctx, encoder.begin_render_pass(std::move(label), target, LoadOp::Load, area, reads_target), pipeline,
            groups);
}

void gpu_blit_pass(const GpuContext& ctx, CommandEncoder& encoder, const Texture& source, const TextureView& target,
                   std::string label) {
  auto group = texture_bind_group(ctx, "gpu-blit-bind-group", source, ctx.linear_sampler);
  quad_pass(ctx, encoder, std::move(label), target, ctx.blit_pipeline, {group});
}

// Expects tightly packed rows, width * height * 4 bytes in all. The BGRA case works on a copy, so
// the caller's pixels stay unchanged: 10, 20, 30, 255 is sent as 30, 20, 10, 255.
void upload_rgba(const GpuContext& ctx, const Texture& texture, const std::uint8_t* rgba) {
  const std::size_t row = static_cast<std::size_t>(texture->width) * 4;
  if (ctx.texture_format == TextureFormat::Rgba8Unorm) {
    ctx.device->write_texture(texture, rgba, row);
    return;
  }
  std::vector<std::uint8_t> swapped(rgba, rgba + row * texture->height);
  for (std::size_t i = 0; i < swapped.size(); i += 4) std::swap(swapped[i], swapped[i + 2]);
  ctx.device->write_texture(texture, swapped.data(), row);
}

// Blocks until the GPU has finished. With raw set, the bytes keep the device's transfer order;
// otherwise they are returned as RGBA.
base::Result<std::vector<std::uint8_t>, std::string> read_texture_rgba(const GpuContext& ctx, const Texture& texture,
                                                                   bool raw) {
  Device& d = *ctx.device;
  Device::CurrentGuard guard(d);
  const std::uint32_t w = texture->width, h = texture->height;
  const std::uint32_t tight = w * 4;
  // Rounds the row up to a multiple of 256 bytes. A width of 300 has 1200 tight bytes and gets
  // 1280; a width of 64 has 256 and stays at 256.
  const std::uint32_t padded = (tight + 255) / 256 * 256;
  auto buffer = d.readback_buffer(static_cast<std::size_t>(padded) * h);
  CommandEncoder encoder("gpu-readback-encoder");
  encoder.copy_texture_to_buffer(texture, buffer, padded);
  d.submit(encoder.finish());
  bool mapped = false;
  // The callback runs inside poll_wait below, while the captured local is still alive.
  d.map_read(buffer, [&](MapStatus s) { mapped = s == MapStatus::Success; });
  if (auto failure = d.poll_wait()) return base::Err{*failure};
  if (!mapped) return base::Err{std::string("buffer mapping failed")};
  // This refers to the buffer's own storage, so the rows must be copied out before unmap.
  const auto& bytes = buffer->mapped_range();
  std::vector<std::uint8_t> out;
  if (padded == tight) {
    out.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(tight) * h);
  } else {
    out.resize(static_cast<std::size_t>(tight) * h);
    for (std::uint32_t y = 0; y < h; ++y)
      std::memcpy(out.data() + static_cast<std::size_t>(y) * tight, bytes.data() + static_cast<std::size_t>(y) * padded,
                  tight);
  }
  buffer->unmap();
  if (!raw && ctx.texture_format == TextureFormat::Bgra8Unorm)
    for (std::size_t i = 0; i < out.size(); i += 4) std::swap(out[i], out[i + 2]);
  return out;
}

}  // namespace gpu
