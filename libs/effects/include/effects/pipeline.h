#pragma once
// The effect renderer: one pipeline per row of the effect shader table, the packing of named
// uniforms into the pass's block, and chains of full-screen passes recorded into the caller's
// encoder.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "compositor-records/errors.h"
#include "compositor-records/expected.h"
#include "compositor-records/records.h"
#include "compositor-records/uniform_packing.h"
#include "effects/blur_taps.h"
#include "gpu/context.h"

namespace effects {

using compositor::EffectError;
using compositor::EffectPass;
using compositor::Expected;

using gpu::ShaderRow;

// The table, in its fixed order.
const std::vector<ShaderRow>& effect_shaders();

// A fragment source for `layout` whose main body is `body` (the block is `uniforms`, the input
// `input_texture`).
std::string effect_fragment_source(compositor::EffectLayout layout, std::string_view body);

struct EffectRenderer {
  gpu::BindGroupLayout uniform_layout;
  gpu::PipelineMap pipelines;
  // The gaussian-blur row for passes whose taps fall on whole texels (blur_taps.h), one program
  // per count of taps a side: a loop of constant length is unrolled, where one that ends on a
  // uniform costs a third of the pass more on a software rasteriser.
  std::array<gpu::RenderPipeline, kMaxBlurTaps + 1> gaussian_whole_texels;
};

// A shader the driver refuses is reported as "shader {label} did not build: {log}".
Expected<EffectRenderer, std::string> build_effect_pipelines(const gpu::GpuContext& ctx);

// Where a pass's output texture comes from (a caller's pool); every call must give a texture
// not used elsewhere in the chain.
using OutputSource = std::function<gpu::Texture(std::uint32_t width, std::uint32_t height)>;

// Runs `passes` in order from `input`, each into a fresh width x height texture (from `take`,
// or new ones when it is empty); the result is the last output. Nothing is submitted. With
// `may_end_reduced`, a chain ending in blurs drawn at a reduced size answers that smaller
// texture, for a caller that samples it filtered over the frame (as the enlargement would).
Expected<gpu::Texture, EffectError> run_effect_chain(const EffectRenderer& renderer, const gpu::GpuContext& ctx,
                                                     gpu::CommandEncoder& encoder, const gpu::Texture& input,
                                                     const std::vector<EffectPass>& passes, std::uint32_t width,
                                                     std::uint32_t height, const OutputSource& take = {},
                                                     bool may_end_reduced = false);

}  // namespace effects
