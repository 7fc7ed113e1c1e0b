// Frame composition: the clear pass, each layer drawn onto the frame in place (plain layers in
// one pass over their own rectangle), one submission.
#include <algorithm>
#include <cstring>

#include "compositor-records/placement.h"
#include "compositor/compositor.h"

namespace compositor {

struct Compositor::Frame {
  const gpu::GpuContext& ctx;
  gpu::CommandEncoder& encoder;
  std::uint32_t width, height;
  // Masks feathered in this frame, kept only once the frame is submitted.
  std::vector<std::tuple<gpu::Texture, float, gpu::Texture>> feathered;
};

namespace {

struct Input {
  const char* group_label;
  gpu::Texture texture;
};

struct Uniforms {
  const char* buffer_label;
  const char* group_label;
  const gpu::BindGroupLayout* layout;
  std::uint32_t words[4];
};

Uniforms block(const char* buffer_label, const char* group_label, const gpu::BindGroupLayout& layout, std::uint32_t a,
               std::uint32_t b = 0) {
  return Uniforms{buffer_label, group_label, &layout, {a, b, 0, 0}};
}

std::uint32_t bits(float f) {
  std::uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

}  // namespace

// The fragment-pass pattern: a fresh scratch target, one bind group per input, the uniforms.
static gpu::Texture fragment_pass(ScratchPool& pool, const gpu::GpuContext& ctx, gpu::CommandEncoder& encoder,
                                  std::uint32_t width, std::uint32_t height, const char* target_label,
                                  const char* pass_label, const gpu::RenderPipeline& pipeline,
                                  std::initializer_list<Input> inputs, const Uniforms* uniforms) {
  gpu::Texture target = pool.take(ctx, width, height, target_label);
  std::vector<gpu::BindGroup> groups;
  for (const auto& in : inputs) groups.push_back(gpu::texture_bind_group(ctx, in.group_label, in.texture, ctx.linear_sampler));
  if (uniforms)
    groups.push_back(gpu::uniform_bind_group(ctx, uniforms->buffer_label, uniforms->group_label, *uniforms->layout,
                                             uniforms->words, sizeof uniforms->words));
  gpu::quad_pass(ctx, encoder, pass_label, target, pipeline, groups);
  return target;
}

gpu::Texture Compositor::blit_texture(Frame& f, const gpu::Texture& source) {
  gpu::Texture copy = scratch_.take(f.ctx, f.width, f.height, "compositor-copy-texture");
  gpu::gpu_blit_pass(f.ctx, f.encoder, source, copy, "compositor-blit-pass");
  return copy;
}

namespace {
std::optional<gpu::PixelRect> pixel_rect(const PixelArea& a, std::uint32_t width, std::uint32_t height) {
  if (a.x == 0 && a.y == 0 && a.width == width && a.height == height) return std::nullopt;
  return gpu::PixelRect{.x = a.x, .y = a.y, .width = a.width, .height = a.height};
}
}  // namespace

// Whether the first layer's blend draws over every pixel of the frame: a textured layer without
// transitions whose rectangle is the whole frame, or whose effects make it draw everywhere.
static bool first_blend_covers_frame(const CompositorLayer& layer, std::uint32_t width, std::uint32_t height) {
  const auto* textured = std::get_if<TexturedLayer>(&layer);
  if (!textured || !textured->transitions.empty()) return false;
  const bool plain = textured->effects.empty() && !textured->mask && !textured->difference_key && !textured->matte;
  if (!plain && !textured->effects.empty()) return true;
  const PixelArea area = layer_area(*textured, width, height);
  return area.x == 0 && area.y == 0 && area.width == width && area.height == height;
}

// The placement shader gives transparent black outside the layer's rectangle: a layer smaller
// than the frame is cleared and then placed over its rectangle only.
void Compositor::layer_pass(Frame& f, const gpu::Texture& source, const gpu::Texture& target,
                            const TexturedLayer& layer) {
  const LayerUniforms u = layer_uniforms(layer, f.width, f.height);
  auto source_group = gpu::texture_bind_group(f.ctx, "compositor-layer-source-bind-group", source, f.ctx.linear_sampler);
  auto uniform_group = gpu::uniform_bind_group(f.ctx, "compositor-layer-uniform-buffer",
                                               "compositor-layer-uniform-bind-group", layer_uniform_layout_, &u, sizeof u);
  const auto rect = pixel_rect(layer_area(layer, f.width, f.height), f.width, f.height);
  const gpu::RenderPipeline& pipeline =
      places_upright(layer, source->width, source->height) ? upright_layer_pipeline_ : layer_pipeline_;
  if (!rect) {
    gpu::quad_pass(f.ctx, f.encoder, "compositor-layer-pass", target, pipeline, {source_group, uniform_group});
    return;
  }
  f.encoder.begin_render_pass("compositor-layer-clear-pass", target, {0, 0, 0, 0}).end();
  if (rect->width > 0)
    gpu::quad_pass_over(f.ctx, f.encoder, "compositor-layer-pass", target, pipeline, {source_group, uniform_group},
                        rect, false);
}

// Reads the frame's own texel and writes it back blended, over the layer's rectangle only: the
// rest of the frame is left as it is, and no layer-sized picture is made on the way.
void Compositor::place_and_blend(Frame& f, const gpu::Texture& source, const gpu::Texture& frame,
                                 const TexturedLayer& layer, const gpu::Texture* colour) {
  const PixelArea area = layer_area(layer, f.width, f.height);
  if (area.width == 0) return;  // outside the frame: the frame stays as it is
  const LayerUniforms u = layer_uniforms(layer, f.width, f.height);
  auto source_group = gpu::texture_bind_group(f.ctx, "compositor-layer-source-bind-group", source, f.ctx.linear_sampler);
  auto base_group =
      gpu::texture_bind_group(f.ctx, "compositor-base-bind-group", colour ? *colour : frame, f.ctx.nearest_sampler);
  auto uniform_group = gpu::uniform_bind_group(f.ctx, "compositor-layer-uniform-buffer",
                                               "compositor-layer-uniform-bind-group", layer_uniform_layout_, &u, sizeof u);
  const BlendModes& modes =
      places_upright(layer, source->width, source->height) ? upright_place_and_blend_modes_ : place_and_blend_modes_;
  gpu::quad_pass_over(f.ctx, f.encoder, "compositor-place-and-blend-pass", frame,
                      modes.at(layer.blend_mode, colour != nullptr),
                      {source_group, base_group, uniform_group}, pixel_rect(area, f.width, f.height), !colour);
}

// A layer that went through its own passes (keys, effects, masks, mattes) blended onto the
// frame in place; effects may draw outside the layer's rectangle, so then over the whole frame.
void Compositor::blend_in_place(Frame& f, const gpu::Texture& frame, const gpu::Texture& placed,
                                const TexturedLayer& layer, const gpu::Texture* colour) {
  std::optional<gpu::PixelRect> rect;
  if (layer.effects.empty()) {
    const PixelArea area = layer_area(layer, f.width, f.height);
    if (area.width == 0) return;
    rect = pixel_rect(area, f.width, f.height);
  }
  const Uniforms u = block("compositor-blend-uniform-buffer", "compositor-blend-uniform-bind-group",
                           blend_uniform_layout_, layer.blend_mode);
  // A picture smaller than the frame is enlarged by the filtered fetch the enlarging pass would
  // have made, without a frame-sized copy in between.
  const bool resampled = placed->width != f.width || placed->height != f.height;
  auto base_group =
      gpu::texture_bind_group(f.ctx, "compositor-base-bind-group", colour ? *colour : frame, f.ctx.nearest_sampler);
  auto layer_group = gpu::texture_bind_group(f.ctx, "compositor-layer-bind-group", placed,
                                             resampled ? f.ctx.linear_sampler : f.ctx.nearest_sampler);
  auto uniform_group =
      gpu::uniform_bind_group(f.ctx, u.buffer_label, u.group_label, *u.layout, u.words, sizeof u.words);
  gpu::quad_pass_over(f.ctx, f.encoder, "compositor-blend-pass", frame,
                      (resampled ? resampled_blend_modes_ : blend_modes_).at(layer.blend_mode, colour != nullptr),
                      {base_group, layer_group, uniform_group}, rect, !colour);
}

gpu::Texture Compositor::mask_pass(Frame& f, const gpu::Texture& layer, const gpu::Texture& mask, std::uint32_t mode) {
  const Uniforms u = block("compositor-mask-uniform-buffer", "compositor-mask-uniform-bind-group", mask_uniform_layout_, mode);
  return fragment_pass(scratch_, f.ctx, f.encoder, f.width, f.height, "compositor-masked-texture", "compositor-mask-pass",
                       mask_pipeline_,
                       {{"compositor-mask-layer-bind-group", layer}, {"compositor-mask-mask-bind-group", mask}}, &u);
}

gpu::Texture Compositor::difference_key_pass(Frame& f, const gpu::Texture& layer, const gpu::Texture& reference,
                                             float threshold, float smoothness) {
  const Uniforms u = block("compositor-difference-uniform-buffer", "compositor-difference-uniform-bind-group",
                           mask_uniform_layout_, bits(threshold), bits(smoothness));
  return fragment_pass(scratch_, f.ctx, f.encoder, f.width, f.height, "compositor-difference-keyed-texture",
                       "compositor-difference-key-pass", difference_key_pipeline_,
                       {{"compositor-difference-layer-bind-group", layer},
                        {"compositor-difference-reference-bind-group", reference}},
                       &u);
}

Expected<gpu::Texture, CompositorError> Compositor::feathered_mask_pass(Frame& f, const LayerMask& mask) {
  auto picture = texture(mask.key);
  if (!picture) return picture;
  if (mask.feather > 0.0f) {
    if (const gpu::Texture* kept = feather_cache_.find(*picture, mask.feather, f.width, f.height)) return *kept;
    gpu::Texture feathered =
        masks::feather_mask(mask_renderer_, f.ctx, f.encoder, *picture, f.width, f.height, mask.feather);
    f.feathered.emplace_back(*picture, mask.feather, feathered);
    return feathered;
  }
  return blit_texture(f, *picture);
}

Expected<gpu::Texture, CompositorError> Compositor::apply_effect_groups(Frame& f, const gpu::Texture& input,
                                                                        const std::vector<EffectGroup>& groups,
                                                                        bool may_end_reduced) {
  // The chain never writes its input, so it starts from the input itself.
  gpu::Texture current = input;
  const effects::OutputSource take = [this, &f](std::uint32_t w, std::uint32_t h) {
    return scratch_.take(f.ctx, w, h, "effects-pass-output");
  };
  for (std::size_t g = 0; g < groups.size(); ++g) {
    auto out = effects::run_effect_chain(effect_renderer_, f.ctx, f.encoder, current, groups[g], f.width, f.height,
                                         take, may_end_reduced && g + 1 == groups.size());
    if (!out) return Err{CompositorError{out.error()}};
    current = std::move(*out);
  }
  return current;
}

// With `may_end_reduced` the picture goes straight to blend_in_place, which enlarges a picture
// left smaller by a reduced blur as it blends.
Expected<gpu::Texture, CompositorError> Compositor::draw_layer(Frame& f, const TexturedLayer& layer,
                                                               bool may_end_reduced) {
  auto source = texture(layer.texture_key);
  if (!source) return source;
  // The passes after placement only read the placed picture, so a texture that would be copied
  // as it is stands for it.
  gpu::Texture placed = *source;
  if (!places_texture_as_is(layer, placed->width, placed->height, f.width, f.height)) {
    placed = scratch_.take(f.ctx, f.width, f.height, "compositor-layer");
    layer_pass(f, *source, placed, layer);
  }

  if (layer.difference_key) {
    auto reference = texture(layer.difference_key->reference_key);
    if (!reference) return reference;
    gpu::Texture ref = scratch_.take(f.ctx, f.width, f.height, "compositor-difference-reference");
    layer_pass(f, *reference, ref, layer);
    placed = difference_key_pass(f, placed, ref, layer.difference_key->threshold, layer.difference_key->smoothness);
  }
  if (!layer.effects.empty()) {
    auto effected = apply_effect_groups(f, placed, layer.effects, may_end_reduced && !layer.mask && !layer.matte);
    if (!effected) return effected;
    placed = std::move(*effected);
  }
  if (layer.mask) {
    auto m = feathered_mask_pass(f, *layer.mask);
    if (!m) return m;
    placed = mask_pass(f, placed, *m, layer.mask->inverted ? 2u : 0u);
  }
  if (layer.matte) {
    auto q = draw_layer(f, *layer.matte->layer, false);
    if (!q) return q;
    placed = mask_pass(f, placed, *q, layer.matte->mode);
  }
  return placed;
}

// The composite gives the frame back as it is wherever the layer's alpha is 0, which is outside
// the layer's rectangle unless effects spread it: only the rectangle is composited, onto the
// frame in place, and the last transition pass, read by the composite alone and at its own
// texel, draws only there too. The passes before it read their inputs anywhere, so they draw
// the whole frame; the transition passes read their inputs and write fresh outputs, so the
// frame and the layer serve as they are.
Expected<gpu::Texture, CompositorError> Compositor::transition_route(Frame& f, const gpu::Texture& frame,
                                                                     const gpu::Texture& layer,
                                                                     const TexturedLayer& record) {
  std::optional<gpu::PixelRect> rect;
  if (record.effects.empty()) {
    const PixelArea area = layer_area(record, f.width, f.height);
    if (area.width == 0) return frame;
    rect = pixel_rect(area, f.width, f.height);
  }
  gpu::Texture a = frame;
  gpu::Texture b = layer;
  for (std::size_t g = 0; g < record.transitions.size(); ++g) {
    const bool last = g + 1 == record.transitions.size();
    auto t = transitions::render_transition(transition_renderer_, f.ctx, f.encoder, a, b, record.transitions[g],
                                            f.width, f.height, last ? rect : std::nullopt);
    if (!t) return Err{CompositorError{t.error()}};
    a = *t;
    b = std::move(*t);
  }
  auto scene_group = gpu::texture_bind_group(f.ctx, "transition-composite-scene-bind-group", frame, f.ctx.nearest_sampler);
  auto transitioned_group =
      gpu::texture_bind_group(f.ctx, "transition-composite-transitioned-bind-group", a, f.ctx.nearest_sampler);
  auto layer_group = gpu::texture_bind_group(f.ctx, "transition-composite-layer-bind-group", layer, f.ctx.nearest_sampler);
  gpu::quad_pass_over(f.ctx, f.encoder, "transition-composite-pass", frame, transition_composite_pipeline_,
                      {scene_group, transitioned_group, layer_group}, rect, true);
  return frame;
}

Expected<gpu::Texture, CompositorError> Compositor::compose_frame(const gpu::GpuContext& ctx,
                                                                  const CompositorScene& scene) {
  scratch_.recycle();
  feather_cache_.start_frame();
  gpu::Device::CurrentGuard guard(*ctx.device);
  gpu::CommandEncoder encoder("compositor-frame-encoder");
  Frame f{ctx, encoder, scene.width, scene.height, {}};

  gpu::Texture frame = scratch_.take(ctx, f.width, f.height, "compositor-cleared-texture");
  const auto& cc = scene.clear_color;
  // A first layer blended over the whole frame writes every pixel of it: it is blended over a
  // 1 x 1 picture of the clear colour, cleared as the frame would have been, and the frame is
  // neither cleared nor read for it.
  std::optional<gpu::Texture> colour;
  if (!scene.layers.empty() && first_blend_covers_frame(scene.layers.front(), f.width, f.height)) {
    colour = scratch_.take(ctx, 1, 1, "compositor-clear-colour");
    encoder.begin_render_pass("compositor-clear-pass", *colour, {cc[0], cc[1], cc[2], cc[3]}).end();
  } else {
    encoder.begin_render_pass("compositor-clear-pass", frame, {cc[0], cc[1], cc[2], cc[3]}).end();
  }

  for (std::size_t i = 0; i < scene.layers.size(); ++i) {
    const auto& layer = scene.layers[i];
    const gpu::Texture* over_colour = i == 0 && colour ? &*colour : nullptr;
    if (const auto* adj = std::get_if<AdjustmentLayer>(&layer)) {
      auto effected = apply_effect_groups(f, frame, adj->effects);
      if (!effected) return effected;
      if (adj->opacity >= 1.0f && !adj->mask) {
        frame = std::move(*effected);
        continue;
      }
      gpu::Texture mask = *effected;
      std::uint32_t mode = 0;
      if (adj->mask) {
        auto m = feathered_mask_pass(f, *adj->mask);
        if (!m) return m;
        mask = std::move(*m);
        mode = adj->mask->inverted ? 2u : 1u;
      }
      const Uniforms u = block("compositor-scene-mix-uniform-buffer", "compositor-scene-mix-uniform-bind-group",
                               scene_mix_uniform_layout_, bits(std::clamp(adj->opacity, 0.0f, 1.0f)), mode);
      frame = fragment_pass(scratch_, ctx, encoder, f.width, f.height, "compositor-scene-mix",
                            "compositor-scene-mix-pass", scene_mix_pipeline_,
                            {{"scene-mix-scene-bind-group", frame},
                             {"scene-mix-effected-bind-group", *effected},
                             {"scene-mix-mask-bind-group", mask}},
                            &u);
      continue;
    }
    const auto& textured = std::get<TexturedLayer>(layer);
    const bool plain = textured.transitions.empty() && textured.effects.empty() && !textured.mask &&
                       !textured.difference_key && !textured.matte;
    if (plain) {
      auto source = texture(textured.texture_key);
      if (!source) return source;
      // A texture that lands on the frame as it is needs no placing: its texels blend as they are.
      // Blended normally over nothing else, an opaque one is the frame itself: it is copied.
      const bool as_is = places_texture_as_is(textured, (*source)->width, (*source)->height, f.width, f.height);
      if (as_is && i == 0 && (*source)->opaque && BlendModes::drawn(textured.blend_mode) == 0)
        encoder.copy_texture_to_texture(*source, frame);
      else if (as_is)
        blend_in_place(f, frame, *source, textured, over_colour);
      else
        place_and_blend(f, *source, frame, textured, over_colour);
      continue;
    }
    auto placed = draw_layer(f, textured, textured.transitions.empty());
    if (!placed) return placed;
    if (textured.transitions.empty()) {
      blend_in_place(f, frame, *placed, textured, over_colour);
    } else {
      auto composed = transition_route(f, frame, *placed, textured);
      if (!composed) return composed;
    }
  }
  ctx.queue().submit(encoder.finish());
  for (auto& [mask, feather, result] : f.feathered) feather_cache_.add(mask, feather, f.width, f.height, std::move(result));
  return frame;
}

}  // namespace compositor
