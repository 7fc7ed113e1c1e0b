#include "effects/pipeline.h"

namespace effects {

Expected<EffectRenderer, std::string> build_effect_pipelines(const gpu::GpuContext& ctx) {
  gpu::Device& d = *ctx.device;
  gpu::Device::CurrentGuard guard(d);
  EffectRenderer r;
  r.uniform_layout = gpu::uniform_layout(ctx, "effects-uniform-bind-group-layout");
  auto layout = d.create_pipeline_layout("effects-pipeline-layout", {ctx.texture_bind_group_layout, r.uniform_layout});
  auto pipelines = gpu::build_row_pipelines(ctx, "effects", layout, effect_shaders());
  if (!pipelines) return compositor::Err{pipelines.error()};
  r.pipelines = std::move(*pipelines);
  return r;
}

Expected<gpu::Texture, EffectError> run_effect_chain(const EffectRenderer& renderer, const gpu::GpuContext& ctx,
                                                     gpu::CommandEncoder& encoder, const gpu::Texture& input,
                                                     const std::vector<EffectPass>& passes, std::uint32_t width,
                                                     std::uint32_t height, const OutputSource& take) {
  if (passes.empty()) return compositor::Err{EffectError{}};
  gpu::Device& d = *ctx.device;
  gpu::Device::CurrentGuard guard(d);
  gpu::Texture current = input;
  for (const auto& pass : passes) {
    auto packed = compositor::pack_effect_uniforms(pass, width, height);
    if (!packed) return compositor::Err{packed.error()};
    auto it = renderer.pipelines.find(pass.shader);
    if (it == renderer.pipelines.end())
      return compositor::Err{EffectError{EffectError::Kind::ShaderNotFound, pass.shader, {}, 0}};
    auto output = take ? take(width, height) : d.create_texture("effects-pass-output", width, height, gpu::kRenderTargetUsage);
    auto texture_group = gpu::texture_bind_group(ctx, "effects-texture-bind-group", current, ctx.linear_sampler);
    auto uniform_group = gpu::uniform_bind_group(ctx, "effects-uniform-buffer", "effects-uniform-bind-group",
                                                 renderer.uniform_layout, packed->data(), packed->size() * 4);
    gpu::quad_pass(ctx, encoder, "effects-render-pass", output, it->second, {texture_group, uniform_group});
    current = std::move(output);
  }
  return current;
}

}  // namespace effects
