// applyEffect and removeEffect: an element's effect stack, in order of application.

#include "editor-commands/effects.h"

#include <algorithm>
#include <utility>

#include "editor-commands/element_ops.h"
#include "editor-commands/handlers.h"

namespace editor_commands {

using project_model::EffectInstance;

namespace {

// The effect list of the kinds that take effects here (video, image, text), else null.
template <class Element>
auto* effect_list(Element& e) {
  if (auto* v = e.visual()) return &v->effects;
  if (auto* t = std::get_if<project_model::TextElement>(&e.kind)) return &t->effects;
  return static_cast<decltype(&e.visual()->effects)>(nullptr);
}

bool takes_effects(const TimelineElement& e) {
  const ElementKind k = e.type();
  return k == ElementKind::Video || k == ElementKind::Image || k == ElementKind::Text;
}

std::string unsupported(const std::string& element_id) {
  return "element " + element_id + " does not support effects";
}

}  // namespace

EffectInstance new_effect_instance(std::string type, project_model::FreeMap params, IdSource& ids) {
  EffectInstance out;
  out.id = ids.new_id();
  out.type = std::move(type);
  out.params = std::move(params);
  out.enabled = true;
  return out;
}

Outcome apply_effect(SceneTracks& tracks, const ep::ApplyEffectParams& p, HandlerContext& ctx) {
  auto found = locate_element(tracks, p.trackId, p.elementId);
  if (!found) return edit_error(found.error());
  if (!takes_effects(**found)) return edit_error(unsupported(p.elementId));
  const EffectInstance instance = new_effect_instance(p.effectType, p.params, ctx.ids);
  rebuild_tracks(tracks, p.trackId, p.elementId, [&](TimelineElement& e) {
    if (auto* list = effect_list(e)) {
      if (!*list) list->emplace();
      (*list)->push_back(instance);  // always at the end: the last applied runs last
    }
  });
  return selecting_one(p.trackId, p.elementId);
}

Outcome remove_effect(SceneTracks& tracks, const ep::RemoveEffectParams& p, HandlerContext&) {
  auto found = locate_element(tracks, p.trackId, p.elementId);
  if (!found) return edit_error(found.error());
  // The kind is checked before the effect is looked up.
  if (!takes_effects(**found)) return edit_error(unsupported(p.elementId));
  const auto* list = effect_list(**found);
  const bool present = list && *list &&
                       std::any_of((*list)->begin(), (*list)->end(),
                                   [&](const EffectInstance& fx) { return fx.id == p.effectId; });
  if (!present) return edit_error("effect not found: " + p.effectId);
  rebuild_tracks(tracks, p.trackId, p.elementId, [&](TimelineElement& e) {
    auto* l = effect_list(e);
    if (!l || !*l) return;
    std::erase_if(**l, [&](const EffectInstance& fx) { return fx.id == p.effectId; });
    if ((*l)->empty()) l->reset();  // an emptied list becomes absent
  });
  return selecting_one(p.trackId, p.elementId);
}

}  // namespace editor_commands
