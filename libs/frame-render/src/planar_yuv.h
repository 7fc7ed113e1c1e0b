#pragma once
// The composited frame turned into the planes of 4:2:0 YUV on the GPU, as an encoder takes them,
// so that a frame leaves the GPU at 1.5 bytes a pixel and no conversion runs in the encoder.
//
// The pass writes a packed picture of RGBA texels, ceil(width / 4) wide and height * 3 / 2 tall:
// the first `height` rows hold the luma row by row, four samples a texel; each later row holds
// one chroma row with U and V interleaved (U0 V0 U1 V1 per texel). The readback splits U from V.

#include <cstddef>
#include <cstdint>

#include "gpu/context.h"

namespace frame_render {

// The pipeline of the pass for the context's transfer order (built at its first draw).
gpu::RenderPipeline planar_yuv_pipeline(const gpu::GpuContext& ctx);

// Records the pass from `source` (width and height even) and answers its packed target.
gpu::Texture record_planar_yuv_pass(const gpu::GpuContext& ctx, gpu::CommandEncoder& encoder,
                                    const gpu::RenderPipeline& pipeline, const gpu::Texture& source);

// Width in texels of the packed picture of a frame `width` pixels wide.
constexpr std::uint32_t planar_yuv_texels_per_row(std::uint32_t width) { return (width + 3) / 4; }

// Copies the packed rows (each `bytes_per_row` apart) into `planes`: Y (width × height), then
// U, then V (width / 2 × height / 2 each), every row tight.
void unpack_planar_yuv(const std::uint8_t* packed, std::size_t bytes_per_row, std::uint32_t width,
                       std::uint32_t height, std::uint8_t* planes);

}  // namespace frame_render
