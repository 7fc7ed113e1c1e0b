/*
 * Turns the shader table into a set of pipelines with one common layout, then draws a list of
 * passes with them. The renderer is built first and supplies the uniform layout and the
 * name-to-pipeline map that the pass loop looks up. Each pass packs its uniforms, binds the two
 * current pictures and draws to a new texture, which then feeds the next pass as both inputs.
 */
#include "transitions/pipeline.h"

#include "compositor-records/uniform_packing.h"

namespace transitions {

// The uniform layout is kept in the renderer because render_transition needs the same one to make
// its bind groups. If the pipelines cannot be built, the caller gets the error text and no partly
// filled renderer.
Expected<TransitionRenderer, std::string> build_transition_pipelines(const gpu::GpuContext& ctx) {
  gpu::Device& d = *ctx.device;
  gpu::Device::CurrentGuard guard(d);
  TransitionRenderer r;
  r.uniform_layout = gpu::uniform_layout(ctx, "transitions-uniform-bind-group-layout");
  // The order here is picture A, picture B, uniforms. The groups passed to the draw calls in
  // render_transition follow the same order, so change both together.
  auto layout = d.create_pipeline_layout("transitions-pipeline-layout", {ctx.texture_bind_group_layout, ctx.texture_bind_group_layout, r.uniform_layout});
  auto pipelines = gpu::build_row_pipelines(ctx, "transitions", layout, transition_shaders());
  if (!pipelines) return compositor::Err{pipelines.error()};
  r.pipelines = std::move(*pipelines);
  return r;
}

// Every output is width x height whatever the sizes of a and b, because the bodies sample them by
// 0..1 coordinates through the linear sampler.
Expected<gpu::Texture, TransitionError> render_transition(const TransitionRenderer& renderer,
                                                          const gpu::GpuContext& ctx, gpu::CommandEncoder& encoder,
                                                          const gpu::Texture& a, const gpu::Texture& b,
                                                          const std::vector<TransitionPass>& passes,
                                                          std::uint32_t width, std::uint32_t height,
                                                          std::optional<gpu::PixelRect> last_area) {
  // Without a pass there is no output texture to return, so an empty list is an error rather than
  // a copy of A.
  if (passes.empty()) return compositor::Err{TransitionError{}};
  gpu::Device& d = *ctx.device;
  gpu::Device::CurrentGuard guard(d);
  gpu::Texture current_a = a, current_b = b;
  for (std::size_t i = 0; i < passes.size(); ++i) {
    const auto& pass = passes[i];
    auto packed = compositor::pack_transition_uniforms(pass, width, height);
    // Names are looked up pass by pass, so an unknown shader in the third pass returns the error
    // after the first two have already been handed to the encoder.
    auto it = renderer.pipelines.find(pass.shader);
    if (it == renderer.pipelines.end())
      return compositor::Err{TransitionError{TransitionError::Kind::ShaderNotFound, pass.shader}};
    // A new target for each pass keeps the texture being written apart from those being sampled;
    // reading a texture while drawing into it is undefined in GL.
    auto output = d.create_texture("transitions-pass-output", width, height, gpu::kRenderTargetUsage);
    auto group_a = gpu::texture_bind_group(ctx, "transitions-texture-a-bind-group", current_a, ctx.linear_sampler);
    auto group_b = gpu::texture_bind_group(ctx, "transitions-texture-b-bind-group", current_b, ctx.linear_sampler);
    auto uniforms = gpu::uniform_bind_group(ctx, "transitions-uniform-buffer", "transitions-uniform-bind-group",
                                            renderer.uniform_layout, packed.data(), packed.size() * 4);
    // Only the final pass may be limited to the area. An earlier output is sampled by the next
    // pass, where undefined pixels could show. With three passes the test holds at i = 2 alone.
    if (last_area && i + 1 == passes.size())
      gpu::quad_pass_over(ctx, encoder, "transitions-render-pass", output, it->second, {group_a, group_b, uniforms},
                          last_area, false);
    else
      gpu::quad_pass(ctx, encoder, "transitions-render-pass", output, it->second, {group_a, group_b, uniforms});
    // The copy has to come before the move, which may leave output empty. From here on the
    // caller's a and b are no longer sampled, so a second pass blends the first result with
    // itself.
    current_a = output;
    current_b = std::move(output);
  }
  return current_a;
}

}  // namespace transitions
