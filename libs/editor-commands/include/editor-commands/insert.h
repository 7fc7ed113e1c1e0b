#pragma once
// The insertion step shared by insertElement and addText: the placement engine chooses the
// track (or a new one), the element is added there and the track's elements kept in start
// order.

#include <optional>
#include <string>

#include "editor-commands/seams.h"
#include "editor-protocol/insertion.h"
#include "json/value.h"
#include "project-model/scene.h"
#include "timeline-engine/placement.h"

namespace editor_commands {

// The track type an element kind must be given when a placement names one: video and image on
// video, audio on audio, text, sticker and html on text, graphic on graphic, effect on effect.
// (The placement engine's own table sends stickers and html to graphic tracks.)
project_model::TrackType required_track_type(project_model::ElementKind kind);

// The engine's view of a track: id, name, type and each element's id, start, length and kind.
timeline_engine::PlacementTrack placement_track_from_track(const project_model::Track& track);

// Appends the element, then orders the track's elements by start (stable: the new element
// follows those with the same start).
void add_element_to_track(project_model::Track& track, project_model::TimelineElement element);

// A video or image payload: trims 0, empty params, no effects, masks, animations, retime, matte
// or freeze, every flag false.
project_model::VisualElement new_visual_element(std::string id, std::string name,
                                                std::int64_t start, std::int64_t duration,
                                                std::optional<std::string> media_id);

// Places the element and adds it to the tracks in place; the tracks change only on success.
// Gives the id of the track that received it, or the error text.
json::Result<std::string> insert_into_tracks(project_model::SceneTracks& tracks,
                                               const editor_protocol::InsertPlacement& placement,
                                               project_model::TimelineElement element,
                                               IdSource& ids);

}  // namespace editor_commands
