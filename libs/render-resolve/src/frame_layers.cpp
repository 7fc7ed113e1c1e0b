/*
 * Works out which layers of a scene plan are on screen at a time and what each needs to be drawn.
 * Active items are taken in plan order, paired with the element at the same index, and sent by
 * kind to an overload of resolve that fills in media path, source time, transform, effects or
 * mask. The layer's local time is set before that call because the overloads read it, and opacity
 * with fades follows after it. The layers keep pointers to the plan's elements, so those must
 * outlive the result.
 */
#include "render-resolve/frame_layers.h"

#include <algorithm>
#include <cmath>

#include "render-resolve/effects.h"
#include "render-resolve/transitions.h"
#include "retime/clip_time_of.h"

namespace render_resolve {
namespace {

namespace pm = project_model;

const MediaPaths& no_paths() {
  static const MediaPaths kNone;
  return kNone;
}

// Holds the inputs of one call by reference. It is initialised by position in
// resolve_frame_layers, so the order of its fields matters.
struct Resolver {
  const ScenePlan& plan;
  Ticks t;
  const FrameInputs& in;
  const MediaPaths& paths;
  std::span<const pm::MediaAsset> assets;

  std::optional<std::string> media_file(std::string_view media_id) const {
    return find_media_asset(media_id, assets, paths);
  }

  // A clock recorded in the project's assets comes before probing the file. When there is one, the
  // clock from frame_times replaces it only if it has a duration. Without a media id or a path the
  // clock stays empty.
  MediaClock clock_of(const pm::VisualElement& v, const std::optional<std::string>& path) const {
    if (!v.mediaId || !path) return {};
    if (auto recorded = recorded_media_clock(*v.mediaId, assets)) {
      if (in.frame_times)
        if (MediaClock own = in.frame_times(*path); own.duration) return own;
      return *recorded;
    }
    return in.probe ? in.probe(*path) : MediaClock{};
  }

  // May come back empty; each caller picks its own fallback.
  std::optional<Ticks> video_source(const pm::VisualElement& v, Ticks local,
                                    const std::optional<std::string>& path) const {
    const MediaClock clock = clock_of(v, path);
    return retime::source_time_at(retime::clip_time_of(v, clock.duration, clock.frame_ticks), local);
  }

  // What every drawn picture of an element carries: its transform, blend mode, effect
  // instances and running transitions.
  template <class El>
  void picture(FrameLayer& layer, const pm::TimelineElement& e, const El& el, Ticks duration) const {
    layer.transform = element_transform(el.params, el.animations, layer.local);
    layer.blend_mode = element_blend_mode(el.params);
    layer.effects = effect_list(el.effects, el.animations, layer.local, duration, in.width, in.height);
    // Transitions get both the element's local time and the scene time, and need the project;
    // without one the layer has none.
    if (in.project) layer.transitions = resolve_transitions(*in.project, in.scene_id, e, layer.local, duration, t);
  }

  double backdrop_blur() const {
    // Stays 10 unless the project's background is a blur with a finite intensity above 0.
    double amount = 10.0;
    if (in.project)
      if (auto* blur = std::get_if<pm::BackgroundBlur>(&in.project->settings.background.kind))
        if (std::isfinite(blur->blurIntensity) && blur->blurIntensity > 0) amount = blur->blurIntensity;
    return amount;
  }

  // The time into a picture file's own animation: trimming or splitting a picture moves on in
  // it as it does in a video.
  static void set_picture_time(FrameLayer& layer) {
    if (!layer.element) return;
    // Kinds without a trimStart field count as untrimmed, and a negative trim as 0. With a trim of
    // 200 and a local time of 50 the picture is at 250.
    const Ticks trim = std::visit(
        [](const auto& k) -> Ticks {
          if constexpr (requires { k.trimStart; }) return std::max<Ticks>(k.trimStart, 0);
          return 0;
        },
        layer.element->kind);
    layer.picture_time = saturating_add(trim, layer.local);
  }

  void resolve(FrameLayer& layer, const plan_item::ColorBackground&) const { (void)layer; }

  void resolve(FrameLayer& layer, const plan_item::BlurBackground& it) const {
    layer.media_path = media_file(it.media_id);
    layer.effects = background_blur_passes(in.width, in.height, backdrop_blur());
    if (it.is_image) return set_picture_time(layer);
    // Set first, so a blurred video whose element is missing or not visual still runs at local
    // time. The media overload below falls back to 0 instead.
    layer.source_time = layer.local;
    if (const auto* v = layer.element ? layer.element->visual() : nullptr)
      layer.source_time = video_source(*v, layer.local, layer.media_path).value_or(layer.local);
  }

  void resolve(FrameLayer& layer, const plan_item::Media& it) const {
    const pm::VisualElement* v = layer.element ? layer.element->visual() : nullptr;
    // Without a visual element the layer stays in the list with little more than its local time.
    if (!v) return;
    if (v->mediaId) layer.media_path = media_file(*v->mediaId);
    if (!it.is_image && v->mediaId) layer.source_time = video_source(*v, layer.local, layer.media_path).value_or(0);
    if (it.is_image) set_picture_time(layer);
    picture(layer, *layer.element, *v, it.duration);
    layer.mask = resolve_mask_shape(v->masks, v->params);
  }

  void resolve(FrameLayer& layer, const plan_item::Text&) const {
    const auto* el = layer.element ? std::get_if<pm::TextElement>(&layer.element->kind) : nullptr;
    if (!el) return;
    layer.transform = element_transform(el->params, el->animations, layer.local);
    layer.blend_mode = element_blend_mode(el->params);
  }

  // Stickers and graphics: a picture file found by the element's id, then by the id of what it
  // shows (the sticker or the graphic definition).
  template <class El>
  void file_picture(FrameLayer& layer, const std::string& shown_id, Ticks duration) const {
    const auto* el = layer.element ? std::get_if<El>(&layer.element->kind) : nullptr;
    if (!el) return;
    // The element's own id goes first, so a file made for this one element wins over a shared one
    // for what it shows.
    const std::string candidates[] = {el->id, shown_id};
    layer.media_path = element_media_source(candidates, el->params, paths, assets);
    set_picture_time(layer);
    picture(layer, *layer.element, *el, duration);
    // Compiled only for element kinds that have masks; for the others the layer's mask is left
    // alone.
    if constexpr (requires { el->masks; }) layer.mask = resolve_mask_shape(el->masks, el->params);
  }
  void resolve(FrameLayer& layer, const plan_item::Sticker& it) const {
    file_picture<pm::StickerElement>(layer, it.sticker_id, it.duration);
  }
  void resolve(FrameLayer& layer, const plan_item::Graphic& it) const {
    file_picture<pm::GraphicElement>(layer, it.definition_id, it.duration);
  }

  void resolve(FrameLayer& layer, const plan_item::HtmlCss&) const {
    const auto* el = layer.element ? std::get_if<pm::HtmlCssElement>(&layer.element->kind) : nullptr;
    if (!el) return;
    layer.transform = element_transform(el->params, el->animations, layer.local);
    layer.blend_mode = element_blend_mode(el->params);
  }

  void resolve(FrameLayer& layer, const plan_item::Effect& it) const {
    // An effect item whose element is not found applies with default parameters.
    static const ParamMap kNoParams;
    const auto* el = layer.element ? std::get_if<pm::EffectElement>(&layer.element->kind) : nullptr;
    auto group = effect_uniforms(it.effect_type, el ? el->params : kNoParams, in.width, in.height);
    // An empty group is dropped, leaving the layer without effects.
    if (!group.empty()) layer.effects.push_back(std::move(group));
  }
};

}  // namespace

// Items not active at t are skipped, so a layer's place in the result can differ from its place in
// the plan; layer.item keeps the plan index.
std::vector<FrameLayer> resolve_frame_layers(const ScenePlan& plan, Ticks t, const FrameInputs& inputs) {
  const Resolver r{plan, t, inputs, inputs.media_paths ? *inputs.media_paths : no_paths(),
                   inputs.project ? std::span<const pm::MediaAsset>(inputs.project->mediaAssets)
                                  : std::span<const pm::MediaAsset>()};
  std::vector<FrameLayer> out;
  for (std::size_t i = 0; i < plan.items.size(); ++i) {
    const PlanItem& item = plan.items[i];
    if (!plan_item_active_at(item, t)) continue;
    // The reference stays valid because nothing more is appended to out until this layer is
    // finished.
    FrameLayer& layer = out.emplace_back();
    layer.item = i;
    // The element list may be shorter than the items; the overloads therefore have to cope with a
    // null element.
    layer.element = i < plan.elements.size() ? plan.elements[i] : nullptr;
    std::visit(
        [&](const auto& it) {
          using T = std::decay_t<decltype(it)>;
          // Must come before resolve, which samples animations and source times at layer.local.
          // Colour backgrounds have nothing that depends on it.
          if constexpr (!std::is_same_v<T, plan_item::ColorBackground>) layer.local = saturating_sub(t, it.start_time);
          r.resolve(layer, it);
          if constexpr (requires { it.fades; }) {
            if (layer.element) layer.opacity = element_opacity(layer.element->params(), layer.element->animations(), layer.local);
            // Fades multiply the element's opacity: 0.8 halfway through a linear fade would give
            // 0.4.
            layer.opacity *= fade_opacity(it.fades, layer.local, it.duration);
          }
        },
        item);
  }
  return out;
}

}  // namespace render_resolve
