#pragma once
// The compositor: sets up every pipeline it draws with once (each program built at its first
// draw), keeps the texture registry and a
// scratch-texture pool, and composes one frame per call into one command submission.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "compositor-records/errors.h"
#include "compositor-records/expected.h"
#include "compositor-records/records.h"
#include "effects/pipeline.h"
#include "gpu/context.h"
#include "masks/feather.h"
#include "transitions/pipeline.h"

namespace compositor {

// Frame-sized textures reused frame to frame. Within a frame every request gets a different
// texture; all of them (the frame's result included) come back at the start of the next frame.
struct ScratchPool {
  std::vector<std::tuple<std::uint32_t, std::uint32_t, gpu::Texture>> in_use;
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::vector<gpu::Texture>> free;
  std::uint64_t created = 0;

  gpu::Texture take(const gpu::GpuContext& ctx, std::uint32_t width, std::uint32_t height, const char* label);
  void recycle();
};

// Feathered mask pictures kept from one frame to the next: a still mask is feathered once, not
// in every frame. An entry holds while its mask texture is the same object with the same
// contents (generation), feather and frame size; entries no frame used are dropped.
struct FeatherCache {
  struct Entry {
    std::weak_ptr<gpu::TextureObject> mask;
    std::uint64_t generation = 0;
    float feather = 0;
    std::uint32_t width = 0, height = 0;
    gpu::Texture result;
    bool used = false;
  };
  std::vector<Entry> entries;
  std::uint64_t misses = 0;

  const gpu::Texture* find(const gpu::Texture& mask, float feather, std::uint32_t width, std::uint32_t height);
  void add(const gpu::Texture& mask, float feather, std::uint32_t width, std::uint32_t height, gpu::Texture result);
  void start_frame();
};

class Compositor {
 public:
  // Sets up the modules, layouts, pipelines and renderers; programs are built when a frame first
  // draws with them. Our shaders are constant text, so a failure is a driver fault, "shader
  // {label} did not build: {driver log}": from here for the jump-flood programs, otherwise from the
  // error scope around the first frame that needs the program (that pass draws nothing).
  static Expected<Compositor, std::string> create(const gpu::GpuContext& ctx);

  Compositor(Compositor&&) noexcept = default;
  Compositor& operator=(Compositor&&) noexcept = default;

  // A process-wide unique id (never the address: compositors move).
  std::uint64_t id() const { return id_; }

  // Replaces the texture of an existing key (keeping the stored key) or adds the pair.
  void insert_texture(std::string key, gpu::Texture texture);
  bool has_texture(std::string_view key) const;
  Expected<gpu::Texture, CompositorError> texture(std::string_view key) const;

  // One frame: the returned texture stays untouched until the next call. On an error nothing of
  // the frame is submitted; registry and pool stay usable.
  Expected<gpu::Texture, CompositorError> compose_frame(const gpu::GpuContext& ctx, const CompositorScene& scene);

  const ScratchPool& scratch() const { return scratch_; }
  const FeatherCache& feather_cache() const { return feather_cache_; }
  const gpu::RenderPipeline& pipeline(std::string_view name) const;  // "layer", "upright-layer", "blend", ... (tests)
  const effects::EffectRenderer& effect_renderer() const { return effect_renderer_; }
  const transitions::TransitionRenderer& transition_renderer() const { return transition_renderer_; }
  const masks::MaskDistanceRenderer& mask_renderer() const { return mask_renderer_; }

 private:
  Compositor() = default;
  struct Frame;

  gpu::Texture blit_texture(Frame& f, const gpu::Texture& source);
  Expected<gpu::Texture, CompositorError> draw_layer(Frame& f, const TexturedLayer& layer, bool may_end_reduced);
  void layer_pass(Frame& f, const gpu::Texture& source, const gpu::Texture& target, const TexturedLayer& layer);
  // With `colour` (a 1 x 1 picture) the layer is blended over that colour instead of the frame.
  void place_and_blend(Frame& f, const gpu::Texture& source, const gpu::Texture& frame, const TexturedLayer& layer,
                       const gpu::Texture* colour = nullptr);
  void blend_in_place(Frame& f, const gpu::Texture& frame, const gpu::Texture& placed, const TexturedLayer& layer,
                      const gpu::Texture* colour = nullptr);
  gpu::Texture mask_pass(Frame& f, const gpu::Texture& layer, const gpu::Texture& mask, std::uint32_t mode);
  gpu::Texture difference_key_pass(Frame& f, const gpu::Texture& layer, const gpu::Texture& reference,
                                   float threshold, float smoothness);
  Expected<gpu::Texture, CompositorError> feathered_mask_pass(Frame& f, const LayerMask& mask);
  Expected<gpu::Texture, CompositorError> apply_effect_groups(Frame& f, const gpu::Texture& input,
                                                              const std::vector<EffectGroup>& groups,
                                                              bool may_end_reduced = false);
  Expected<gpu::Texture, CompositorError> transition_route(Frame& f, const gpu::Texture& frame,
                                                           const gpu::Texture& layer, const TexturedLayer& record);

  std::uint64_t id_ = 0;
  ScratchPool scratch_;
  FeatherCache feather_cache_;
  std::unordered_map<std::string, gpu::Texture> textures_;
  effects::EffectRenderer effect_renderer_;
  transitions::TransitionRenderer transition_renderer_;
  masks::MaskDistanceRenderer mask_renderer_;
  gpu::BindGroupLayout layer_uniform_layout_, blend_uniform_layout_, mask_uniform_layout_, scene_mix_uniform_layout_;
  // A blend program per mode, over the frame's own texel, and over the one texel of a 1 x 1
  // picture of the clear colour: the first layer, when it covers the whole frame, is blended
  // over that instead of a cleared frame, which is then written once and never read.
  struct BlendModes {
    std::array<gpu::RenderPipeline, 17> over_frame, over_colour;
    // A mode number out of range draws as normal (0).
    static std::uint32_t drawn(std::uint32_t mode) { return mode > 16 ? 0 : mode; }
    const gpu::RenderPipeline& at(std::uint32_t mode, bool colour) const {
      return (colour ? over_colour : over_frame)[drawn(mode)];
    }
  };
  // The blend pipeline once per mode, its mode a constant: a software renderer runs every branch
  // of a switch on a uniform, so the general program would pay for all 17 modes per pixel.
  BlendModes blend_modes_;
  // A plain layer placed and blended straight onto the frame in one pass, one per mode, and the
  // same for an upright layer (places_upright).
  BlendModes place_and_blend_modes_, upright_place_and_blend_modes_;
  // The blend of a layer left smaller than the frame (a reduced blur), enlarged by its filtered
  // fetch as it blends, one per mode.
  BlendModes resampled_blend_modes_;
  gpu::RenderPipeline layer_pipeline_, upright_layer_pipeline_, blend_pipeline_, mask_pipeline_, difference_key_pipeline_,
      transition_composite_pipeline_, scene_mix_pipeline_;
};

}  // namespace compositor
