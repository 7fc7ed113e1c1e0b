/*
 * Flattens one scene into a list in drawing order: background, main track, then overlays from the
 * bottom up, each track sorted by start time. The plan's items and elements grow together, so the
 * same index in both refers to the same thing, with a null element for a colour background. For a
 * given time, plan_item_active_at then tells whether an item shows, and fade_opacity how much its
 * fades leave of it.
 */
#include "render-resolve/plan.h"

#include <algorithm>
#include <cmath>

#include "project-model/element_states.h"

namespace render_resolve {

using project_model::ElementKind;
using project_model::TimelineElement;
using project_model::Track;
using project_model::TrackType;

// A track that has no hidden flag gives a null pointer and counts as visible.
bool track_visible(const Track& track) {
  const bool* hidden = track.hidden();
  return !hidden || !*hidden;
}

// The pointers refer to elements inside the track, so they hold only while the track lives and its
// element list is unchanged. Audio tracks give an empty list.
std::vector<const TimelineElement*> visible_track_elements(const Track& track) {
  std::vector<const TimelineElement*> out;
  if (track.type() == TrackType::Audio) return out;
  const auto& elements = track.elements();
  out.reserve(elements.size());
  for (const auto& e : elements)
    if (!e.hidden()) out.push_back(&e);
  // The id settles equal start times, so the drawing order of such elements does not depend on how
  // they are stored.
  std::stable_sort(out.begin(), out.end(), [](const TimelineElement* a, const TimelineElement* b) {
    Ticks sa = a->startTime(), sb = b->startTime();
    if (sa != sb) return sa < sb;
    return a->id() < b->id();
  });
  return out;
}

namespace {

Fades fades_of(const TimelineElement& e) {
  // Most names carry no tag at all: no reading then.
  if (e.name().find('[') == std::string::npos) return {};
  const project_model::ElementStates s = project_model::read_element_states(e);
  return Fades{s.fade_in, s.fade_out};
}

// Audio elements give no item, and effects are the one drawn kind without fades.
std::optional<PlanItem> item_of(const TimelineElement& e) {
  namespace pi = plan_item;
  using TE = TimelineElement;
  switch (e.type()) {
    case ElementKind::Video:
    case ElementKind::Image:
      return pi::Media{e.id(), e.startTime(), e.duration(), e.type() == ElementKind::Image, fades_of(e)};
    case ElementKind::Audio:
      return std::nullopt;
    case ElementKind::Text:
      return pi::Text{e.id(), e.startTime(), e.duration(), fades_of(e)};
    case ElementKind::Sticker: {
      const auto& s = std::get<TE::Sticker>(e.kind);
      return pi::Sticker{s.id, s.stickerId, s.startTime, s.duration, s.intrinsicWidth,
                         s.intrinsicHeight, fades_of(e)};
    }
    case ElementKind::Graphic: {
      const auto& g = std::get<TE::Graphic>(e.kind);
      return pi::Graphic{g.id, g.definitionId, g.startTime, g.duration, fades_of(e)};
    }
    case ElementKind::Effect: {
      const auto& x = std::get<TE::Effect>(e.kind);
      return pi::Effect{x.id, x.effectType, x.startTime, x.duration};
    }
    case ElementKind::HtmlCss:
      return pi::HtmlCss{e.id(), e.startTime(), e.duration(), fades_of(e)};
  }
  return std::nullopt;
}

}  // namespace

compositor::Expected<ScenePlan, SceneNotFound> resolve_scene_frame(
    const project_model::Project& project, std::string_view scene_id) {
  const project_model::Scene* scene = nullptr;
  for (const auto& s : project.scenes) {
    if (s.id == scene_id) {
      scene = &s;
      break;
    }
  }
  if (!scene) return compositor::Err{SceneNotFound{std::string(scene_id)}};

  ScenePlan plan;
  const auto& tracks = scene->tracks;
  const auto& background = project.settings.background;
  if (background.type() == project_model::BackgroundKind::Blur) {
    if (track_visible(tracks.main)) {
      // Blur items are all added ahead of the normal ones, so a main track clip appears twice in
      // the plan: blurred at the back and again as itself.
      for (const TimelineElement* e : visible_track_elements(tracks.main)) {
        const project_model::VisualElement* v = e->visual();
        if (!v || !v->mediaId) continue;
        plan.items.push_back(plan_item::BlurBackground{*v->mediaId, v->startTime, v->duration,
                                                       e->type() == ElementKind::Image});
        plan.elements.push_back(e);
      }
    }
  } else {
    const auto& color = std::get<project_model::BackgroundColor>(background.kind).color;
    if (color != "transparent") {
      plan.items.push_back(plan_item::ColorBackground{color});
      plan.elements.push_back(nullptr);
    }
    // Kept even for transparent, which adds no item of its own.
    plan.background_color = color;
  }

  // Main first, then the overlay tracks from last to first: the first overlay ends on top.
  std::vector<const Track*> order;
  if (track_visible(tracks.main)) order.push_back(&tracks.main);
  // With overlays A, B and C the order is main, C, B, A, so A is drawn last.
  for (auto it = tracks.overlay.rbegin(); it != tracks.overlay.rend(); ++it)
    if (track_visible(*it)) order.push_back(&*it);
  for (const Track* t : order) {
    for (const TimelineElement* e : visible_track_elements(*t))
      if (auto item = item_of(*e)) {
        plan.items.push_back(std::move(*item));
        plan.elements.push_back(e);
      }
  }

  plan.duration = project.metadata.duration;
  plan.canvas_size = project.settings.canvasSize;
  return plan;
}

// The end is exclusive: an item with start 1000 and duration 500 is active from 1000 to 1499, so
// clips that touch are never both active. The saturating sum keeps a huge duration from
// overflowing. Items without a start_time field are active at any time.
bool plan_item_active_at(const PlanItem& item, Ticks t) {
  return std::visit(
      [t](const auto& i) {
        if constexpr (requires { i.start_time; }) {
          return i.start_time <= t && t < saturating_add(i.start_time, i.duration);
        } else {
          return true;
        }
      },
      item);
}

// local counts from the element's start. With a duration of 1000, a fade in of 200 and a fade out
// of 400, local 100 gives 0.5, and so does local 800, where 200 are left. Fades that overlap are
// multiplied.
float fade_opacity(const Fades& fades, Ticks local, Ticks duration) {
  double f = 1.0;
  if (fades.fade_in && *fades.fade_in > 0 && local < *fades.fade_in)
    f *= std::max(static_cast<double>(local), 0.0) / static_cast<double>(*fades.fade_in);
  if (fades.fade_out && *fades.fade_out > 0) {
    // Subtracting as doubles avoids an integer overflow with extreme times.
    const double left = static_cast<double>(duration) - static_cast<double>(local);
    if (left < static_cast<double>(*fades.fade_out))
      f *= std::max(left, 0.0) / static_cast<double>(*fades.fade_out);
  }
  return static_cast<float>(std::clamp(f, 0.0, 1.0));
}

}  // namespace render_resolve
