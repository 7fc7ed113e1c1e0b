/*
 * Converts a rendered RGBA texture to 4:2:0 YUV on the GPU and splits the result into three planes
 * on the CPU. Each RGBA texel of the packed target carries four output bytes: four luma samples in
 * the upper rows, two U/V pairs in the rows below. The recorded pass fills that texture; once its
 * bytes have been read back, unpack_planar_yuv turns them into consecutive Y, U and V planes.
 * Shader and unpacking share this layout, so they must change together.
 */
#include "planar_yuv.h"

#include <cstring>
#include <memory>
#include <string>

namespace frame_render {
namespace {

// BT.709 in limited range, as the export tags its streams. Chroma is made the way ffmpeg's
// scaler makes it from RGB: each pair of columns averaged, then the rows filtered down by two
// with its default bicubic (B = 0, C = 0.6) over eight rows, the edge rows repeated. The pairs
// are one linear fetch at the seam between their two columns.
const char* kPlanarYuvBody = R"(layout(binding = 0) uniform sampler2D source;
const vec3 kY = vec3(0.2126, 0.7152, 0.0722) * (219.0 / 255.0);
const vec3 kU = vec3(-0.2126 / 1.8556, -0.7152 / 1.8556, 0.5) * (224.0 / 255.0);
const vec3 kV = vec3(0.5, -0.7152 / 1.5748, -0.0722 / 1.5748) * (224.0 / 255.0);
const float kTaps[4] = float[](0.4359375, 0.1203125, -0.0421875, -0.0140625);

void main() {
  ivec2 size = textureSize(source, 0);
  ivec2 at = ivec2(gl_FragCoord.xy);
  vec4 o;
  if (at.y < size.y) {
    for (int k = 0; k < 4; ++k) {
      vec3 rgb = texelFetch(source, ivec2(min(at.x * 4 + k, size.x - 1), at.y), 0).rgb;
      o[k] = 16.0 / 255.0 + dot(kY, rgb);
    }
  } else {
    int row = 2 * (at.y - size.y);
    for (int c = 0; c < 2; ++c) {
      float x = float(4 * at.x + 2 * c + 1) / float(size.x);
      vec3 sum = vec3(0.0);
      for (int t = 0; t < 4; ++t) {
        float above = (float(clamp(row - t, 0, size.y - 1)) + 0.5) / float(size.y);
        float below = (float(clamp(row + 1 + t, 0, size.y - 1)) + 0.5) / float(size.y);
        sum += kTaps[t] * (texture(source, vec2(x, above)).rgb + texture(source, vec2(x, below)).rgb);
      }
      o[2 * c] = 128.0 / 255.0 + dot(kU, sum);
      o[2 * c + 1] = 128.0 / 255.0 + dot(kV, sum);
    }
  }
#ifdef SWAP_RED_BLUE
  o = o.bgra;  // undone by the transfer of a "bgra8unorm" device
#endif
  frag_color = o;
}
)";

}  // namespace

gpu::RenderPipeline planar_yuv_pipeline(const gpu::GpuContext& ctx) {
  gpu::Device& d = *ctx.device;
  const bool swap = ctx.texture_format == gpu::TextureFormat::Bgra8Unorm;
  std::string fragment = gpu::kFragmentHeader;
  // Has to come before the body, whose #ifdef tests it; without the swap on a BGRA target, the
  // first and third byte of every texel would trade places.
  if (swap) fragment += "#define SWAP_RED_BLUE 1\n";
  fragment += kPlanarYuvBody;
  auto vs = d.create_shader_module("frame-render-fullscreen-shader", gpu::ShaderStage::Vertex,
                                   gpu::fullscreen_vertex_glsl());
  auto fs = d.create_shader_module("frame-render-planar-yuv-shader", gpu::ShaderStage::Fragment, std::move(fragment));
  auto layout = d.create_pipeline_layout("frame-render-planar-yuv-layout", {ctx.texture_bind_group_layout});
  return d.create_deferred_render_pipeline("frame-render-planar-yuv-pipeline", layout, vs, fs);
}

gpu::Texture record_planar_yuv_pass(const gpu::GpuContext& ctx, gpu::CommandEncoder& encoder,
                                    const gpu::RenderPipeline& pipeline, const gpu::Texture& source) {
  // Full-height luma plus half-height chroma: 1080 source rows give 540 * 3 = 1620. The height
  // must be even for the two parts to fill the target exactly.
  auto packed = ctx.device->create_texture("frame-render-planar-yuv", planar_yuv_texels_per_row(source->width),
                                           source->height / 2 * 3, gpu::kRenderTargetUsage);
  // Chroma depends on linear filtering: its fetch falls between two columns, and a nearest sampler
  // would return one of them instead of their mean.
  auto group = gpu::texture_bind_group(ctx, "frame-render-planar-yuv-bind-group", source, ctx.linear_sampler);
  gpu::quad_pass(ctx, encoder, "frame-render-planar-yuv-pass", packed, pipeline, {group});
  return packed;
}

// `planes` must hold width * height + 2 * (width / 2) * (height / 2) bytes, 3110400 for 1920x1080.
// Source rows are stepped by bytes_per_row, which may exceed the width, while the planes are
// written without padding.
void unpack_planar_yuv(const std::uint8_t* packed, std::size_t bytes_per_row, std::uint32_t width,
                       std::uint32_t height, std::uint8_t* planes) {
  for (std::uint32_t y = 0; y < height; ++y) std::memcpy(planes + std::size_t(y) * width, packed + y * bytes_per_row, width);
  const std::uint32_t cw = width / 2, ch = height / 2;
  std::uint8_t* u = planes + std::size_t(width) * height;
  std::uint8_t* v = u + std::size_t(cw) * ch;
  for (std::uint32_t j = 0; j < ch; ++j) {
    // Chroma starts right after the last luma row, with U and V alternating: bytes 0 and 1 belong
    // to the first 2x2 block, 2 and 3 to the next.
    const std::uint8_t* row = packed + (height + j) * bytes_per_row;
    std::uint8_t* ur = u + std::size_t(j) * cw;
    std::uint8_t* vr = v + std::size_t(j) * cw;
    for (std::uint32_t i = 0; i < cw; ++i) {
      ur[i] = row[2 * i];
      vr[i] = row[2 * i + 1];
    }
  }
}

}  // namespace frame_render
