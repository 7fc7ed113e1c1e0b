#pragma once
// The transition renderer: one pipeline per row of the transition shader table, the uniform
// defaults per name, and the pass loop from an outgoing picture A to an incoming picture B.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "compositor-records/errors.h"
#include "compositor-records/expected.h"
#include "compositor-records/records.h"
#include "gpu/context.h"

namespace transitions {

using compositor::Expected;
using compositor::TransitionError;
using compositor::TransitionPass;

using gpu::ShaderRow;

// The table, in its fixed order.
const std::vector<ShaderRow>& transition_shaders();

// A fragment source whose main body is `body` (inputs texture_a, texture_b; block `uniforms`),
// naming the float after progress `_padding` when `padding` is set.
std::string transition_fragment_source(std::string_view body, bool padding = false);

struct TransitionRenderer {
  gpu::BindGroupLayout uniform_layout;
  gpu::PipelineMap pipelines;
};

Expected<TransitionRenderer, std::string> build_transition_pipelines(const gpu::GpuContext& ctx);

// Each pass writes a fresh width x height texture, which becomes both A and B of the next. With
// `last_area` the last pass draws only that area (the rest of its texture is undefined), for a
// caller that reads the result there alone.
Expected<gpu::Texture, TransitionError> render_transition(const TransitionRenderer& renderer,
                                                          const gpu::GpuContext& ctx, gpu::CommandEncoder& encoder,
                                                          const gpu::Texture& a, const gpu::Texture& b,
                                                          const std::vector<TransitionPass>& passes,
                                                          std::uint32_t width, std::uint32_t height,
                                                          std::optional<gpu::PixelRect> last_area = std::nullopt);

}  // namespace transitions
