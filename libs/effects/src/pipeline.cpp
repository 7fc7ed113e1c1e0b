/*
 * Builds the GPU pipelines for effect shaders and runs a list of effect passes over a texture. The
 * renderer built first supplies the uniform layout and pipelines that each later effect pass looks
 * up. A chain feeds each pass's output to the next, and runs of wide Gaussian blurs are shrunk,
 * blurred at the smaller size and normally enlarged again. Errors come back as values, and a
 * failing pass ends the chain.
 */
#include "effects/pipeline.h"

#include "effects/blur_taps.h"
#include "effects/reduced_blur.h"
#include "sources.h"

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
  auto vs = d.create_shader_module("effects-fullscreen-shader", gpu::ShaderStage::Vertex, gpu::fullscreen_vertex_glsl());
  // The bound is inclusive because the tap count itself is the index, so there are kMaxBlurTaps +
  // 1 variants. Each gets its count as a TAPS define ahead of the shared body.
  for (std::uint32_t taps = 0; taps <= kMaxBlurTaps; ++taps) {
    auto fs = d.create_shader_module(
        "effects-gaussian-blur-whole-texels-shader", gpu::ShaderStage::Fragment,
        effect_fragment_source(compositor::effect_layout("gaussian-blur"),
                               "#define TAPS " + std::to_string(taps) + "\n" + detail::kGaussianWholeTexels));
    r.gaussian_whole_texels[taps] =
        d.create_deferred_render_pipeline("effects-gaussian-blur-whole-texels-pipeline", layout, vs, fs);
  }
  return r;
}

namespace {

// One pass of the chain into a fresh output of its own size.
Expected<gpu::Texture, EffectError> effect_pass(const EffectRenderer& renderer, const gpu::GpuContext& ctx,
                                                gpu::CommandEncoder& encoder, const gpu::Texture& input,
                                                const EffectPass& pass, std::uint32_t width, std::uint32_t height,
                                                const OutputSource& take) {
  // Packing and the shader lookup both come before take(), so a pass that fails in either requests
  // no output texture.
  auto packed = compositor::pack_effect_uniforms(pass, width, height);
  if (!packed) return compositor::Err{packed.error()};
  auto it = renderer.pipelines.find(pass.shader);
  if (it == renderer.pipelines.end())
    return compositor::Err{EffectError{EffectError::Kind::ShaderNotFound, pass.shader, {}, 0}};
  // The whole-texel variant is chosen from the input and output sizes as well as the pass. The
  // table lookup above still has to succeed, even when its pipeline is not the one used.
  const gpu::RenderPipeline& pipeline =
      blur_reads_whole_texels(pass, input->width, input->height, width, height)
          ? renderer.gaussian_whole_texels[blur_tap_count(pass)]
          : it->second;
  auto output = take(width, height);
  auto texture_group = gpu::texture_bind_group(ctx, "effects-texture-bind-group", input, ctx.linear_sampler);
  // The packed size counts four-byte elements, so 8 elements are bound as 32 bytes.
  auto uniform_group = gpu::uniform_bind_group(ctx, "effects-uniform-buffer", "effects-uniform-bind-group",
                                               renderer.uniform_layout, packed->data(), packed->size() * 4);
  gpu::quad_pass(ctx, encoder, "effects-render-pass", output, pipeline, {texture_group, uniform_group});
  return output;
}

gpu::Texture resize_pass(const gpu::GpuContext& ctx, gpu::CommandEncoder& encoder, const gpu::Texture& input,
                         std::uint32_t width, std::uint32_t height, const OutputSource& take) {
  auto output = take(width, height);
  gpu::gpu_blit_pass(ctx, encoder, input, output, "effects-resize-pass");
  return output;
}

}  // namespace

// The result is width by height, unless may_end_reduced is set and the chain ends in a reduced
// blur; then it keeps the smaller size and the caller must allow for that. An empty list is an
// error, not a copy of the input.
Expected<gpu::Texture, EffectError> run_effect_chain(const EffectRenderer& renderer, const gpu::GpuContext& ctx,
                                                     gpu::CommandEncoder& encoder, const gpu::Texture& input,
                                                     const std::vector<EffectPass>& passes, std::uint32_t width,
                                                     std::uint32_t height, const OutputSource& take,
                                                     bool may_end_reduced) {
  if (passes.empty()) return compositor::Err{EffectError{}};
  gpu::Device& d = *ctx.device;
  gpu::Device::CurrentGuard guard(d);
  const OutputSource fresh = [&d](std::uint32_t w, std::uint32_t h) {
    return d.create_texture("effects-pass-output", w, h, gpu::kRenderTargetUsage);
  };
  // Both operands are OutputSource lvalues, so this binds to one of them without copying; an empty
  // take falls back to new textures from the device.
  const OutputSource& out = take ? take : fresh;
  // The planned runs are in ascending order and do not overlap, so one iterator moving forward
  // beside i is enough.
  const auto reduced = plan_reduced_blurs(passes, width, height);
  auto next_reduced = reduced.begin();
  gpu::Texture current = input;
  for (std::size_t i = 0; i < passes.size();) {
    if (next_reduced != reduced.end() && next_reduced->begin == i) {
      // Halving at a time keeps each reduction an exact box: the filtered fetch at the centre
      // of four texels is their mean.
      std::uint32_t w = width, h = height;
      // Rounding up at each halving lands on the plan's own size: at scale 4, a width of 1001 goes
      // to 501 and then 251, and (1001 + 3) / 4 is also 251.
      for (std::uint32_t s = 1; s < next_reduced->scale; s *= 2) {
        w = (w + 1) / 2;
        h = (h + 1) / 2;
        current = resize_pass(ctx, encoder, current, w, h, out);
      }
      // These are the plan's copies, not passes[i], since their sigma is rescaled to reduced
      // pixels and lowered for the blur that resizing adds. At scale 4, two passes of sigma 20
      // each become about 4.98.
      for (const auto& pass : next_reduced->passes) {
        auto blurred = effect_pass(renderer, ctx, encoder, current, pass, w, h, out);
        if (!blurred) return blurred;
        current = std::move(*blurred);
      }
      // Only a run that reaches the end of the list may stay small, because any later pass expects
      // full-size input.
      if (!(may_end_reduced && next_reduced->end == passes.size()))
        current = resize_pass(ctx, encoder, current, width, height, out);
      // The run's end is one past its last pass, so this skips every original pass the plan
      // replaced.
      i = next_reduced->end;
      ++next_reduced;
      continue;
    }
    auto output = effect_pass(renderer, ctx, encoder, current, passes[i], width, height, out);
    if (!output) return output;
    current = std::move(*output);
    ++i;
  }
  return current;
}

}  // namespace effects
