/*
 * Finds tracks and elements by id for the command handlers, and holds the error texts, name edits
 * and kind names they share. locate_element goes through find_track and then scans that track's
 * elements. Both hand out pointers into the given SceneTracks, so a pointer must not be used after
 * the list holding its target has been changed.
 */
#include "editor-commands/element_ops.h"

#include "editor-commands/name_tags.h"

namespace editor_commands {

namespace {
// One body serves both overloads of find_track: the return type is a pointer to const when the
// tracks are const. The main track is tried first and the first match wins; the graphic and effect
// lists may be absent.
template <class Tracks>
auto find_track_in(Tracks& tracks, std::string_view id) -> decltype(&tracks.main) {
  if (tracks.main.id() == id) return &tracks.main;
  for (auto& t : tracks.overlay) {
    if (t.id() == id) return &t;
  }
  for (auto& t : tracks.audio) {
    if (t.id() == id) return &t;
  }
  if (tracks.graphic) {
    for (auto& t : *tracks.graphic) {
      if (t.id() == id) return &t;
    }
  }
  if (tracks.effect) {
    for (auto& t : *tracks.effect) {
      if (t.id() == id) return &t;
    }
  }
  return nullptr;
}
}  // namespace

const Track* find_track(const SceneTracks& tracks, std::string_view id) {
  return find_track_in(tracks, id);
}
Track* find_track(SceneTracks& tracks, std::string_view id) { return find_track_in(tracks, id); }

std::string element_not_found(std::string_view element_id, std::string_view track_id) {
  std::string s = "element not found: ";
  s.append(element_id).append(" on ").append(track_id);
  return s;
}

std::string track_not_found(std::string_view track_id) {
  return "track not found: " + std::string(track_id);
}

// An unknown track and an element missing from a known track give the same error text. If an id
// repeats within the track, the first element is returned.
json::Result<const TimelineElement*> locate_element(const SceneTracks& tracks,
                                                      std::string_view track_id,
                                                      std::string_view element_id) {
  if (const Track* t = find_track(tracks, track_id)) {
    for (const TimelineElement& e : t->elements()) {
      if (e.id() == element_id) return &e;
    }
  }
  return json::Error{element_not_found(element_id, track_id)};
}

void with_element_name(TimelineElement& e, std::string name) { e.name() = std::move(name); }

void set_element_muted(TimelineElement& e, bool muted) {
  if (auto* v = e.visual()) {
    v->muted = muted;
    v->name = strip_name_tags(v->name, kStateTags);
    return;
  }
  with_element_name(e, set_name_flag(e.name(), project_model::kTagMuted, muted));
}

// The enum value is the index, so the names must stay in the order of ElementKind, and a new kind
// needs its entry here.
std::string_view element_kind_name(ElementKind k) {
  static constexpr std::string_view kNames[] = {"Video",   "Image",   "Audio",   "Text",
                                                "Sticker", "Graphic", "HtmlCss", "Effect"};
  return kNames[static_cast<int>(k)];
}

// Indexed by the value of TrackType, under the same rule.
std::string_view track_kind_name(TrackType t) {
  static constexpr std::string_view kNames[] = {"Video", "Text", "Audio", "Graphic", "Effect"};
  return kNames[static_cast<int>(t)];
}

}  // namespace editor_commands
