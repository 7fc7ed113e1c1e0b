// insertElement and addText: build the new element, let the placement engine choose its track,
// add it there (creating the track when the answer is a new one) and select it.

#include "editor-commands/insert.h"

#include <algorithm>
#include <map>
#include <utility>

#include "base/overloaded.h"
#include "editor-commands/batch_runs.h"
#include "editor-commands/effects.h"
#include "editor-commands/element_ops.h"
#include "editor-commands/handlers.h"
#include "editor-commands/name_tags.h"
#include "editor-commands/ticks.h"
#include "editor-commands/track_ops.h"
#include "element-params/param_table.h"

namespace editor_commands {

namespace pm = project_model;
namespace te = timeline_engine;

namespace {

// An element created without a length lasts five seconds.
constexpr std::int64_t kDefaultDuration = 5'000'000;

using base::Overloaded;

std::string inserted_track_name(TrackType t) {
  static constexpr const char* kNames[] = {"Video track", "Text track", "Audio track",
                                           "Graphic track", "Effect track"};
  return kNames[static_cast<int>(t)];
}

// The element kind's payload with the members the create record carries; every other member
// takes its default.
TimelineElement build_element(const ep::CreateTimelineElement& c, const std::string& id,
                              IdSource& ids) {
  const std::int64_t duration = c.duration.value_or(kDefaultDuration);
  std::string name(element_kind_name(c.type));
  TimelineElement out;
  switch (c.type) {
    case ElementKind::Video:
      out.kind = pm::VideoElement{new_visual_element(id, name, c.startTime, duration, c.mediaId)};
      break;
    case ElementKind::Image:
      out.kind = pm::ImageElement{new_visual_element(id, name, c.startTime, duration, c.mediaId)};
      break;
    case ElementKind::Audio: {
      pm::AudioElement a;
      a.mediaId = c.mediaId;
      out.kind = std::move(a);
      break;
    }
    case ElementKind::Text:
      out.kind = pm::TextElement{};
      break;
    case ElementKind::Sticker:
      out.kind = pm::StickerElement{};
      break;
    case ElementKind::Graphic:
      out.kind = pm::GraphicElement{};
      break;
    case ElementKind::HtmlCss:
      out.kind = pm::HtmlCssElement{};
      break;
    case ElementKind::Effect: {
      // Type and params come from an effect instance of that type; the instance itself is not
      // kept.
      pm::EffectInstance fx = new_effect_instance(c.effectType.value_or(""), {}, ids);
      pm::EffectElement e;
      e.effectType = std::move(fx.type);
      e.params = std::move(fx.params);
      e.effects.emplace();
      out.kind = std::move(e);
      break;
    }
  }
  out.id() = id;
  out.name() = std::move(name);
  out.startTime() = c.startTime;
  out.duration() = duration;
  return out;
}

// The flat-order track (overlay 0..n-1, main n, audio n+1..) at index.
Track& track_at(SceneTracks& tracks, std::uint64_t index) {
  const std::uint64_t n = tracks.overlay.size();
  if (index < n) return tracks.overlay[index];
  if (index == n) return tracks.main;
  return tracks.audio[index - n - 1];
}

}  // namespace

TrackType required_track_type(ElementKind kind) {
  switch (kind) {
    case ElementKind::Video:
    case ElementKind::Image:
      return TrackType::Video;
    case ElementKind::Audio:
      return TrackType::Audio;
    case ElementKind::Text:
    case ElementKind::Sticker:
    case ElementKind::HtmlCss:
      return TrackType::Text;
    case ElementKind::Graphic:
      return TrackType::Graphic;
    case ElementKind::Effect:
      return TrackType::Effect;
  }
  return TrackType::Video;
}

te::PlacementTrack placement_track_from_track(const Track& track) {
  te::PlacementTrack out;
  out.id = track.id();
  out.name = track.name();
  out.type = track.type();
  out.elements.reserve(track.elements().size());
  for (const TimelineElement& e : track.elements())
    out.elements.push_back(te::PlacementElement{e.id(), e.startTime(), e.duration(), e.type()});
  return out;
}

void add_element_to_track(Track& track, TimelineElement element) {
  auto& elements = track.elements();
  elements.push_back(std::move(element));
  std::stable_sort(elements.begin(), elements.end(),
                   [](const TimelineElement& a, const TimelineElement& b) {
                     return a.startTime() < b.startTime();
                   });
}

pm::VisualElement new_visual_element(std::string id, std::string name, std::int64_t start,
                                     std::int64_t duration, std::optional<std::string> media_id) {
  pm::VisualElement v;
  v.id = std::move(id);
  v.name = std::move(name);
  v.startTime = start;
  v.duration = duration;
  v.mediaId = std::move(media_id);
  return v;
}

json::Result<std::string> insert_into_tracks(SceneTracks& tracks,
                                               const ep::InsertPlacement& placement,
                                               TimelineElement element, IdSource& ids) {
  const ElementKind kind = element.type();

  // 1. A named track type must suit the element's kind (the explicit mode names a track, which
  // the engine checks).
  const std::optional<TrackType> named = std::visit(
      Overloaded{
          [](const ep::InsertPlacement::Explicit&) -> std::optional<TrackType> { return {}; },
          [](const auto& m) -> std::optional<TrackType> { return m.track_type; },
      },
      placement.mode);
  if (named && *named != required_track_type(kind)) {
    return json::Error{std::string(element_kind_name(kind)) + " elements cannot be placed on " +
                         std::string(track_kind_name(*named)) + " tracks"};
  }

  // 2-4. The request: the overlay, main and audio tracks, the element's one span.
  te::PlacementRequest request;
  request.tracks.overlay.reserve(tracks.overlay.size());
  for (const Track& t : tracks.overlay)
    request.tracks.overlay.push_back(placement_track_from_track(t));
  request.tracks.main = placement_track_from_track(tracks.main);
  request.tracks.audio.reserve(tracks.audio.size());
  for (const Track& t : tracks.audio) request.tracks.audio.push_back(placement_track_from_track(t));
  request.timeSpans.push_back(te::PlacementTimeSpan{element.startTime(), element.duration(), {}});
  request.subject = kind;

  std::optional<std::string> direction_error;
  std::visit(Overloaded{
                 [&](const ep::InsertPlacement::Explicit& m) {
                   request.strategy = te::Explicit{m.track_id};
                 },
                 [&](const ep::InsertPlacement::Auto& m) {
                   request.strategy = te::FirstAvailable{};
                   if (m.track_type) request.subject = *m.track_type;
                 },
                 [&](const ep::InsertPlacement::FirstAvailable& m) {
                   request.strategy = te::FirstAvailable{};
                   if (m.track_type) request.subject = *m.track_type;
                 },
                 [&](const ep::InsertPlacement::PreferIndex& m) {
                   te::PreferIndex s;
                   s.track_index = m.track_index;
                   s.create_new_track_only = m.create_new_track_only;
                   if (m.hover_direction == "above") {
                     s.hover_direction = te::HoverDirection::Above;
                   } else if (m.hover_direction == "below") {
                     s.hover_direction = te::HoverDirection::Below;
                   } else {
                     direction_error = "invalid hover direction: " + m.hover_direction;
                     return;
                   }
                   if (m.vertical_drag_direction) {
                     if (*m.vertical_drag_direction == "up") {
                       s.vertical_drag_direction = te::VerticalDragDirection::Up;
                     } else if (*m.vertical_drag_direction == "down") {
                       s.vertical_drag_direction = te::VerticalDragDirection::Down;
                     } else {
                       direction_error =
                           "invalid vertical drag direction: " + *m.vertical_drag_direction;
                       return;
                     }
                   }
                   request.strategy = s;
                   if (m.track_type) request.subject = *m.track_type;
                 },
             },
             placement.mode);
  if (direction_error) return json::Error{*direction_error};

  // 5. Resolve.
  std::optional<te::Placement> result = te::resolve_placement(request);
  if (!result) return json::Error{"no compatible placement"};

  if (auto* existing = std::get_if<te::ExistingTrack>(&*result)) {
    if (existing->adjusted_start_time) element.startTime() = *existing->adjusted_start_time;
    // The element goes to exactly the track the engine checked (by its flat index), so two
    // tracks sharing an id cannot put it on a track of another type.
    Track& target = track_at(tracks, existing->track_index);
    add_element_to_track(target, std::move(element));
    return target.id();
  }

  const auto& fresh = std::get<te::NewTrack>(*result);
  std::uint64_t index = fresh.insert_index;
  if (auto* a = std::get_if<ep::InsertPlacement::Auto>(&placement.mode)) {
    if (a->insert_index) index = *a->insert_index;
  }
  Track track = new_track(ids.new_id(), fresh.track_type);
  track.name() = inserted_track_name(fresh.track_type);
  add_element_to_track(track, std::move(element));
  return insert_track(tracks, index, std::move(track)).id();
}

Outcome insert_element(SceneTracks& tracks, const ep::InsertElementParams& p,
                       const std::string& new_element_id, HandlerContext& ctx) {
  const ep::CreateTimelineElement& c = p.element;
  const bool needs_media =
      c.type == ElementKind::Video || c.type == ElementKind::Image || c.type == ElementKind::Audio;
  if (needs_media && !c.mediaId) return edit_error("element requires mediaId");
  if (c.type == ElementKind::Effect && !c.effectType)
    return edit_error("effect element must have effectType");
  auto track_id =
      insert_into_tracks(tracks, p.placement, build_element(c, new_element_id, ctx.ids), ctx.ids);
  if (!track_id) return edit_error(track_id.error());
  return selecting_one(*track_id, new_element_id);
}

namespace {

pm::TextElement text_element(const ep::AddTextParams& p, const std::string& id) {
  pm::TextElement text;
  text.id = id;
  text.name = "Text";
  text.startTime = p.startTime;
  text.duration = p.duration;
  text.params = p.style;
  static const std::string content_key(element_params::element_param("content").key);
  text.params.insert_or_assign(content_key, json::Value(p.content));  // kept exactly as given
  return text;
}

}  // namespace

Outcome add_text(SceneTracks& tracks, const ep::AddTextParams& p, const std::string& new_element_id,
                 HandlerContext& ctx) {
  if (trim_white_space(p.content).empty()) return edit_error("content is required");
  ep::InsertPlacement placement;
  if (p.trackId) {
    placement.mode = ep::InsertPlacement::Explicit{*p.trackId};
  } else {
    placement.mode = ep::InsertPlacement::FirstAvailable{TrackType::Text};
  }
  auto track_id = insert_into_tracks(tracks, placement,
                                     TimelineElement{text_element(p, new_element_id)}, ctx.ids);
  if (!track_id) return edit_error(track_id.error());
  return selecting_one(*track_id, new_element_id);
}

namespace {

// One track of the placement order (overlay, main, audio) as a run of addText sees it: the
// spans of its elements by start, for the collision test of the first-available placement, and
// the elements placed on it during the run, added to the track when the run ends.
struct SpanTrack {
  std::string id;
  TrackType type;
  std::multimap<std::int64_t, std::int64_t> spans;  // start -> end; equal starts in track order
  // Ends never decrease in the map's order, so the last span starting before a time has the
  // largest end of all that do. Elements placed where nothing collides keep it so; a document
  // with overlapping elements may not, and is then searched span by span.
  bool ends_ordered = true;
  std::size_t before = 0;  // the track's elements before the run; those after were placed by it

  void add(std::int64_t start, std::int64_t duration) {
    const std::int64_t end = sat_add(start, duration);
    auto it = spans.emplace(start, end);  // after the equal starts, as the stable sort puts it
    if (it != spans.begin() && std::prev(it)->second > end) ends_ordered = false;
    if (auto next = std::next(it); next != spans.end() && next->second < end) ends_ordered = false;
  }

  // The placement engine's test: some element starts before the span ends and ends after it
  // starts.
  bool collides(std::int64_t start, std::int64_t duration) const {
    const std::int64_t end = sat_add(start, duration);
    auto it = spans.lower_bound(end);
    if (ends_ordered) return it != spans.begin() && start < std::prev(it)->second;
    for (auto i = spans.begin(); i != it; ++i) {
      if (start < i->second) return true;
    }
    return false;
  }
};

SpanTrack span_track(const Track& t) {
  SpanTrack out{t.id(), t.type(), {}, true, t.elements().size()};
  for (const TimelineElement& e : t.elements()) out.add(e.startTime(), e.duration());
  return out;
}

bool starts_earlier(const TimelineElement& a, const TimelineElement& b) {
  return a.startTime() < b.startTime();
}

// What appending the placed elements one at a time, each followed by a stable sort by start,
// gives: the elements in start order, equal starts in the order they came.
void order_by_start(std::vector<TimelineElement>& elements, std::size_t before) {
  const auto mid = elements.begin() + static_cast<std::ptrdiff_t>(before);
  if (!std::is_sorted(elements.begin(), mid, starts_earlier)) {
    std::stable_sort(elements.begin(), elements.end(), starts_earlier);
    return;
  }
  if (!std::is_sorted(mid, elements.end(), starts_earlier))
    std::stable_sort(mid, elements.end(), starts_earlier);
  if (mid != elements.begin() && mid != elements.end() && starts_earlier(*mid, *std::prev(mid)))
    std::inplace_merge(elements.begin(), mid, elements.end(), starts_earlier);
}

}  // namespace

Outcome add_texts(SceneTracks& tracks, std::span<const ep::EditorCommand> items,
                  HandlerContext& ctx) {
  std::vector<SpanTrack> flat;
  flat.reserve(tracks.overlay.size() + 1 + tracks.audio.size());
  for (const Track& t : tracks.overlay) flat.push_back(span_track(t));
  flat.push_back(span_track(tracks.main));
  for (const Track& t : tracks.audio) flat.push_back(span_track(t));
  const std::string main_id = tracks.main.id();

  // The placed elements are appended, and each track is put in start order once at the end.
  auto finish = [&](Outcome r) {
    for (std::size_t i = 0; i < flat.size(); ++i) {
      auto& elements = track_at(tracks, i).elements();
      if (elements.size() > flat[i].before) order_by_start(elements, flat[i].before);
    }
    return r;
  };

  ApplyOutcome last;
  for (const ep::EditorCommand& item : items) {
    const auto& p = std::get<ep::AddTextParams>(item.payload);
    const std::string id = ctx.ids.new_id();
    if (trim_white_space(p.content).empty()) return finish(edit_error("content is required"));
    std::optional<std::size_t> at;
    if (p.trackId) {
      // The first track with the id, which must be a text track.
      for (std::size_t i = 0; i < flat.size() && !at; ++i) {
        if (flat[i].id != *p.trackId) continue;
        if (flat[i].type != TrackType::Text) break;
        at = i;
      }
      if (!at) return finish(edit_error("no compatible placement"));
    } else {
      for (std::size_t i = 0; i < flat.size() && !at; ++i) {
        if (flat[i].type == TrackType::Text && !flat[i].collides(p.startTime, p.duration)) at = i;
      }
    }
    TimelineElement element{text_element(p, id)};
    if (at) {
      SpanTrack& target = flat[*at];
      if (target.id == main_id) {
        // The main track has no leading gap (as the placement engine decides it).
        const SpanTrack& main = flat[tracks.overlay.size()];
        if (!(!main.spans.empty() && main.spans.begin()->first < element.startTime()))
          element.startTime() = 0;
      }
      target.add(element.startTime(), element.duration());
      track_at(tracks, *at).elements().push_back(std::move(element));
      last = selecting_one(target.id, id);
      continue;
    }
    // No text track is free there: a new one on top, as the placement engine answers.
    Track track = new_track(ctx.ids.new_id(), TrackType::Text);
    track.name() = inserted_track_name(TrackType::Text);
    SpanTrack fresh{track.id(), TrackType::Text, {}, true, 1};
    fresh.add(element.startTime(), element.duration());
    track.elements().push_back(std::move(element));
    const std::size_t pos = track_list_position(tracks, 0, TrackType::Text);
    insert_track(tracks, 0, std::move(track));
    flat.insert(flat.begin() + static_cast<std::ptrdiff_t>(pos), std::move(fresh));
    last = selecting_one(flat[pos].id, id);
  }
  return finish(last);
}

}  // namespace editor_commands
