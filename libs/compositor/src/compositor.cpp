// Construction, the texture registry and the scratch pool.
#include <atomic>

#include "compositor/compositor.h"
#include "shaders.h"

namespace compositor {

namespace {
// Counting starts at 1, so no created compositor shares the 0 that id_ holds by default. It is
// atomic so that compositors made on different threads still get different ids.
std::atomic<std::uint64_t> g_next_compositor_id{1};
}

// Only an exact match of width and height is reused. Nothing is cleared here, so a reused texture
// may still hold an older picture, and it keeps the label it was created with; the label passed in
// applies to a new texture only.
gpu::Texture ScratchPool::take(const gpu::GpuContext& ctx, std::uint32_t width, std::uint32_t height,
                               const char* label) {
  gpu::Texture t;
  // Looks the size up without the index operator, which would add an empty list for every size
  // asked for.
  auto it = free.find({width, height});
  if (it != free.end() && !it->second.empty()) {
    t = std::move(it->second.back());
    it->second.pop_back();
  } else {
    t = ctx.device->create_texture(label, width, height, gpu::kRenderTargetUsage);
    ++created;
  }
  // The pool keeps its own handle beside the one returned. That keeps the texture out of the free
  // lists until recycle, so a second request in the same frame cannot receive it, and lets it come
  // back even if the caller drops its handle.
  in_use.emplace_back(width, height, t);
  return t;
}

// Must run only once the last frame's result is no longer needed, because the next take of that
// size may hand out the same texture to be drawn over. The pool settles at the largest number of
// textures a frame needed for each size.
void ScratchPool::recycle() {
  for (auto& [w, h, t] : in_use) free[{w, h}].push_back(std::move(t));
  in_use.clear();
}

// The mask must not be null. The pointer returned leads into the entries vector, so it holds only
// until the next add or start_frame; copy the texture handle to keep it longer.
const gpu::Texture* FeatherCache::find(const gpu::Texture& mask, float feather, std::uint32_t width,
                                       std::uint32_t height) {
  for (auto& e : entries) {
    // Locking the weak reference compares live objects, so a new texture that happens to reuse a
    // freed address cannot match an old entry. The generation catches new contents in the same
    // object. The feather must be exactly equal, so even a slight change during an animation is a
    // miss.
    if (e.mask.lock() == mask && e.generation == mask->generation && e.feather == feather && e.width == width &&
        e.height == height) {
      // Marks the entry as needed in this frame, which carries it through the next start_frame.
      e.used = true;
      return &e.result;
    }
  }
  return nullptr;
}

// Call this after find has returned null: it does not look for duplicates, and each call counts as
// a miss.
void FeatherCache::add(const gpu::Texture& mask, float feather, std::uint32_t width, std::uint32_t height,
                       gpu::Texture result) {
  ++misses;
  // The mask is held weakly, so the cache does not prolong its life, while the feathered result is
  // owned. The entry starts as used, otherwise the next start_frame would drop it before it could
  // be found again.
  entries.push_back(Entry{mask, mask->generation, feather, width, height, std::move(result), true});
}

// The order matters: unused entries go first, then the flags are reset. Resetting first would
// empty the cache every frame. An entry added in frame 1 survives the start of frame 2; if frame 2
// does not ask for it, the start of frame 3 removes it.
void FeatherCache::start_frame() {
  std::erase_if(entries, [](const Entry& e) { return !e.used || e.mask.expired(); });
  for (auto& e : entries) e.used = false;
}

Expected<Compositor, std::string> Compositor::create(const gpu::GpuContext& ctx) {
  gpu::Device& d = *ctx.device;
  // Held until create returns, so it spans every device call below, including those of the three
  // renderer builders.
  gpu::Device::CurrentGuard guard(d);
  Compositor c;
  // fetch_add returns the value from before the addition, so the first compositor gets 1.
  c.id_ = g_next_compositor_id.fetch_add(1);

  using gpu::ShaderStage;
  const std::string head = gpu::kFragmentHeader;
  auto vs = d.create_shader_module("compositor-fullscreen-shader", ShaderStage::Vertex, gpu::fullscreen_vertex_glsl());
  // The upright layer has its own vertex stage, which also declares the layer uniforms. Its
  // fragment programs rely on the outputs added here, so they must be paired with this stage and
  // not with the plain full-screen one.
  auto upright_vs = d.create_shader_module(
      "compositor-upright-vertex-shader", ShaderStage::Vertex,
      gpu::fullscreen_vertex_glsl(std::string(shaders::kLayerUniforms) + shaders::kUprightVertexOutput,
                                  shaders::kUprightVertexTail));
  auto module = [&](const char* label, const char* body) {
    return d.create_shader_module(label, ShaderStage::Fragment, head + body);
  };
  const std::string source_binding = "layout(binding = 0) uniform sampler2D source_texture;\n";
  // The general and upright layer programs share the uniforms and the main function and differ
  // only in the placement text between them. Both placement texts must therefore offer main the
  // same interface.
  const std::string layer_text = source_binding + shaders::kLayerUniforms + shaders::kLayerPlacement + shaders::kLayerMain;
  const std::string upright_text =
      source_binding + shaders::kLayerUniforms + shaders::kUprightPlacement + shaders::kLayerMain;
  // Used twice: as it stands for the general blend program, and behind a mode define for each
  // specialised one in the loop below.
  const std::string blend_text = std::string(shaders::kBlendFunctions) + shaders::kBlendMain;
  auto layer_fs = module("compositor-layer-shader", layer_text.c_str());
  auto upright_fs = module("compositor-upright-layer-shader", upright_text.c_str());
  auto blend_fs = module("compositor-blend-shader", blend_text.c_str());
  auto mask_fs = module("compositor-mask-shader", shaders::kMask);
  auto key_fs = module("compositor-difference-key-shader", shaders::kDifferenceKey);
  auto composite_fs = module("compositor-transition-composite-shader", shaders::kTransitionComposite);
  auto mix_fs = module("compositor-scene-mix-shader", shaders::kSceneMix);

  c.layer_uniform_layout_ = gpu::uniform_layout(ctx, "compositor-layer-uniform-layout");
  c.blend_uniform_layout_ = gpu::uniform_layout(ctx, "compositor-blend-uniform-layout");
  c.mask_uniform_layout_ = gpu::uniform_layout(ctx, "compositor-mask-uniform-layout");
  c.scene_mix_uniform_layout_ = gpu::uniform_layout(ctx, "compositor-scene-mix-uniform-layout");

  const auto& tex = ctx.texture_bind_group_layout;
  // The position in the list is the index of the bind group, so draws have to bind the textures
  // first and the uniforms last, in this order.
  auto layer_layout = d.create_pipeline_layout("compositor-layer-pipeline-layout", {tex, c.layer_uniform_layout_});
  auto blend_layout = d.create_pipeline_layout("compositor-blend-pipeline-layout", {tex, tex, c.blend_uniform_layout_});
  auto mask_layout = d.create_pipeline_layout("compositor-mask-pipeline-layout", {tex, tex, c.mask_uniform_layout_});
  // The difference key shares the mask's uniform layout, so a change to that layout affects both
  // passes.
  auto key_layout =
      d.create_pipeline_layout("compositor-difference-key-pipeline-layout", {tex, tex, c.mask_uniform_layout_});
  auto composite_layout = d.create_pipeline_layout("compositor-transition-composite-pipeline-layout", {tex, tex, tex});
  auto mix_layout =
      d.create_pipeline_layout("compositor-scene-mix-pipeline-layout", {tex, tex, tex, c.scene_mix_uniform_layout_});
  // Takes the source, the base and the layer block, with no blend block: the mode is compiled into
  // these programs, so it need not be passed as a uniform.
  auto place_layout = d.create_pipeline_layout("compositor-place-and-blend-pipeline-layout",
                                               {tex, tex, c.layer_uniform_layout_});

  // One row for each pipeline that uses the plain full-screen vertex stage. The out pointers lead
  // into the local compositor, which is moved out only after the loop has finished with them.
  struct Build {
    gpu::RenderPipeline* out;
    const char* label;
    gpu::PipelineLayout layout;
    gpu::ShaderModule fs;
  };
  const Build builds[] = {
      {&c.layer_pipeline_, "compositor-layer-pipeline", layer_layout, layer_fs},
      {&c.blend_pipeline_, "compositor-blend-pipeline", blend_layout, blend_fs},
      {&c.mask_pipeline_, "compositor-mask-pipeline", mask_layout, mask_fs},
      {&c.difference_key_pipeline_, "compositor-difference-key-pipeline", key_layout, key_fs},
      {&c.transition_composite_pipeline_, "compositor-transition-composite-pipeline", composite_layout, composite_fs},
      {&c.scene_mix_pipeline_, "compositor-scene-mix-pipeline", mix_layout, mix_fs},
  };
  // Programs are built at their first draw: a frame uses a few of these, and compiling them all
  // on a software renderer with no shader cache costs seconds before the first frame.
  for (const auto& b : builds) *b.out = d.create_deferred_render_pipeline(b.label, b.layout, vs, b.fs);
  c.upright_layer_pipeline_ =
      d.create_deferred_render_pipeline("compositor-upright-layer-pipeline", layer_layout, upright_vs, upright_fs);

  // Adds the base picture at binding 1 next to the source at 0, matching the two leading texture
  // entries of place_layout.
  const std::string place_head =
      source_binding + "layout(binding = 1) uniform sampler2D base_texture;\n" + shaders::kLayerUniforms;
  const std::string blend_tail = std::string(shaders::kBlendFunctions) + shaders::kPlaceAndBlendMain;
  const std::string place_text = place_head + shaders::kLayerPlacement + blend_tail;
  const std::string place_upright_text = place_head + shaders::kUprightPlacement + blend_tail;
  // Fills every slot that BlendModes::at can return: 17 modes, two bases and four kinds make 136
  // pipelines. Creation has to stay deferred here, or all of them would be compiled before the
  // first frame.
  for (std::uint32_t mode = 0; mode < c.blend_modes_.over_frame.size(); ++mode) {
    for (const bool colour : {false, true}) {
      // For mode 3 over the clear colour this gives BLEND_MODE 3u and BASE_COLOUR 1. The u suffix
      // makes the constant unsigned in GLSL.
      const std::string define = "#define BLEND_MODE " + std::to_string(mode) + "u\n" +
                                 (colour ? "#define BASE_COLOUR 1\n" : "");
      // The defines go after the common header and before the body, so they are in force
      // throughout the body.
      auto fs = d.create_shader_module("compositor-blend-shader", ShaderStage::Fragment, head + define + blend_text);
      // The flag that selects the define also selects the array, in the same sense as at(), so a
      // program built for the one-texel base cannot end up among those that read the frame.
      auto& blend = colour ? c.blend_modes_.over_colour : c.blend_modes_.over_frame;
      blend[mode] = d.create_deferred_render_pipeline("compositor-blend-pipeline", blend_layout, vs, fs);
      auto place_fs = d.create_shader_module("compositor-place-and-blend-shader", ShaderStage::Fragment,
                                             head + define + place_text);
      auto& place = colour ? c.place_and_blend_modes_.over_colour : c.place_and_blend_modes_.over_frame;
      place[mode] = d.create_deferred_render_pipeline("compositor-place-and-blend-pipeline", place_layout, vs, place_fs);
      auto upright_place_fs = d.create_shader_module("compositor-upright-place-and-blend-shader", ShaderStage::Fragment,
                                                     head + define + place_upright_text);
      auto& upright = colour ? c.upright_place_and_blend_modes_.over_colour : c.upright_place_and_blend_modes_.over_frame;
      // The same layout as the general placing program, so both accept the same bind groups; only
      // the pair of shader stages differs.
      upright[mode] = d.create_deferred_render_pipeline("compositor-upright-place-and-blend-pipeline", place_layout,
                                                        upright_vs, upright_place_fs);
      // The same blend text with one more define. It keeps the layout and vertex stage of the
      // plain blend, so switching between the two needs no other bindings.
      auto resampled_fs = d.create_shader_module("compositor-resampled-blend-shader", ShaderStage::Fragment,
                                                 head + define + "#define LAYER_RESAMPLED 1\n" + blend_text);
      auto& resampled = colour ? c.resampled_blend_modes_.over_colour : c.resampled_blend_modes_.over_frame;
      resampled[mode] =
          d.create_deferred_render_pipeline("compositor-resampled-blend-pipeline", blend_layout, vs, resampled_fs);
    }
  }

  // The three builders run in turn, and the first failure ends creation with its message; the
  // half-built compositor is then released on return.
  auto effects = effects::build_effect_pipelines(ctx);
  if (!effects) return Err{effects.error()};
  c.effect_renderer_ = std::move(*effects);
  auto transitions = transitions::build_transition_pipelines(ctx);
  if (!transitions) return Err{transitions.error()};
  c.transition_renderer_ = std::move(*transitions);
  auto masks = masks::build_mask_pipelines(ctx);
  if (!masks) return Err{masks.error()};
  c.mask_renderer_ = std::move(*masks);
  return c;
}

// Replacing assigns a new handle and leaves the old texture object alone, so whoever obtained it
// earlier through texture() keeps the old picture. The key is moved only after the lookup that
// reads it.
void Compositor::insert_texture(std::string key, gpu::Texture texture) {
  auto it = textures_.find(key);
  if (it != textures_.end())
    it->second = std::move(texture);
  else
    textures_.emplace(std::move(key), std::move(texture));
}

// The map is keyed by std::string and has no lookup by view, so each query builds a temporary
// string.
bool Compositor::has_texture(std::string_view key) const { return textures_.find(std::string(key)) != textures_.end(); }

// Returns a copy of the handle, which stays valid if the key is replaced later. A failure carries
// the key, which ends up in the error text.
Expected<gpu::Texture, CompositorError> Compositor::texture(std::string_view key) const {
  auto it = textures_.find(std::string(key));
  if (it == textures_.end()) return Err{CompositorError{TextureMissing{std::string(key)}}};
  return it->second;
}

// The name blend gives the general program that takes its mode as a uniform, not one of the
// per-mode pipelines. A name that matches none of the comparisons gives the scene-mix pipeline, so
// a misspelt name raises no error.
const gpu::RenderPipeline& Compositor::pipeline(std::string_view name) const {
  if (name == "layer") return layer_pipeline_;
  if (name == "upright-layer") return upright_layer_pipeline_;
  if (name == "blend") return blend_pipeline_;
  if (name == "mask") return mask_pipeline_;
  if (name == "difference-key") return difference_key_pipeline_;
  if (name == "transition-composite") return transition_composite_pipeline_;
  return scene_mix_pipeline_;
}

}  // namespace compositor
