#include "render-resolve/frame_layers.h"

#include "render-resolve/element_params.h"
#include "retime/clip_time_of.h"

namespace render_resolve {
namespace {

std::optional<Ticks> video_source(const project_model::VisualElement& v, Ticks local, const MediaClockOf& clock_of) {
  const MediaClock clock = clock_of ? clock_of(v) : MediaClock{};
  return retime::source_time_at(retime::clip_time_of(v, clock.duration, clock.frame_ticks), local);
}

}  // namespace

std::vector<FrameLayer> resolve_frame_layers(const ScenePlan& plan, Ticks t, const MediaClockOf& clock_of) {
  std::vector<FrameLayer> out;
  for (std::size_t i = 0; i < plan.items.size(); ++i) {
    const PlanItem& item = plan.items[i];
    if (!plan_item_active_at(item, t)) continue;
    FrameLayer layer;
    layer.item = i;
    layer.element = i < plan.elements.size() ? plan.elements[i] : nullptr;
    std::visit(
        [&](const auto& it) {
          using T = std::decay_t<decltype(it)>;
          if constexpr (!std::is_same_v<T, plan_item::ColorBackground>) layer.local = saturating_sub(t, it.start_time);
          const project_model::TimelineElement* e = layer.element;
          if constexpr (std::is_same_v<T, plan_item::BlurBackground>) {
            if (!it.is_image) {
              layer.source_time = layer.local;
              if (const auto* v = e ? e->visual() : nullptr)
                layer.source_time = video_source(*v, layer.local, clock_of).value_or(layer.local);
            }
          }
          if constexpr (std::is_same_v<T, plan_item::Media>) {
            if (const auto* v = e ? e->visual() : nullptr; v && !it.is_image && v->mediaId)
              layer.source_time = video_source(*v, layer.local, clock_of).value_or(0);
          }
          if constexpr (requires { it.fades; }) {
            if (e) layer.opacity = element_opacity(e->params(), e->animations(), layer.local);
            layer.opacity *= fade_opacity(it.fades, layer.local, it.duration);
          }
        },
        item);
    out.push_back(layer);
  }
  return out;
}

}  // namespace render_resolve
