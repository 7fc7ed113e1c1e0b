#pragma once
// Element addressing and the edits many element commands share.
//
// An element is named by its track's id and its own id. find_track searches the main track,
// then the overlay, audio, graphic and effect lists; locate_element takes the first element with
// the id on that track. Edits are then made to every element with the id on every track with
// the id (ids are unique in a well-formed scene, so that is the one element located).

#include <string>
#include <string_view>
#include <utility>

#include "editor-commands/outcome.h"
#include "project-model/scene.h"

namespace editor_commands {

using project_model::ElementKind;
using project_model::SceneTracks;
using project_model::TimelineElement;
using project_model::Track;
using project_model::TrackType;

const Track* find_track(const SceneTracks& tracks, std::string_view track_id);
Track* find_track(SceneTracks& tracks, std::string_view track_id);

// "element not found: {element} on {track}"
std::string element_not_found(std::string_view element_id, std::string_view track_id);
// "track not found: {track}"
std::string track_not_found(std::string_view track_id);

// The addressed element, or "element not found: {} on {}" (also when the track is missing).
json::Result<const TimelineElement*> locate_element(const SceneTracks& tracks,
                                                      std::string_view track_id,
                                                      std::string_view element_id);

// Every track in the order overlay, main, audio, graphic, effect (absent lists skipped).
template <class Tracks, class F>
void for_each_track(Tracks& tracks, F&& f) {
  for (auto& t : tracks.overlay) f(t);
  f(tracks.main);
  for (auto& t : tracks.audio) f(t);
  if (tracks.graphic) {
    for (auto& t : *tracks.graphic) f(t);
  }
  if (tracks.effect) {
    for (auto& t : *tracks.effect) f(t);
  }
}

// Applies edit(TimelineElement&) to every element with element_id on every track with
// track_id, in place. The edit must keep the element's kind and id.
template <class F>
void rebuild_tracks(SceneTracks& tracks, std::string_view track_id, std::string_view element_id,
                    F&& edit) {
  for_each_track(tracks, [&](Track& t) {
    if (t.id() != track_id) return;
    for (TimelineElement& e : t.elements()) {
      if (e.id() == element_id) edit(e);
    }
  });
}

// The common shape of an element command: locate, edit every match, select the pair.
template <class F>
Outcome edit_one_element(SceneTracks& tracks, const std::string& track_id,
                         const std::string& element_id, F&& edit) {
  auto found = locate_element(tracks, track_id, element_id);
  if (!found) return edit_error(found.error());
  rebuild_tracks(tracks, track_id, element_id, std::forward<F>(edit));
  return selecting_one(track_id, element_id);
}

void with_element_name(TimelineElement& e, std::string name);

// Visual elements: the field, and the state tags leave the name. Other kinds: the [muted] flag.
void set_element_muted(TimelineElement& e, bool muted);

// "Video", "Image", "Audio", "Text", "Sticker", "Graphic", "HtmlCss", "Effect".
std::string_view element_kind_name(ElementKind k);
// "Video", "Text", "Audio", "Graphic", "Effect".
std::string_view track_kind_name(TrackType t);

}  // namespace editor_commands
