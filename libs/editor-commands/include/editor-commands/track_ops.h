#pragma once
// Making a new empty track and putting it into a scene's track lists at a flat index (overlay
// tracks 0..n-1, the main track n, audio tracks n+1..n+m). New tracks only ever go into the
// overlay or audio lists.

#include <cstdint>
#include <string>

#include "project-model/scene.h"

namespace editor_commands {

// A track of the type with the id, the type's default name ("Video", "Text", "Audio",
// "Graphic", "Effect"), no elements and every flag false.
project_model::Track new_track(std::string id, project_model::TrackType type);

// The position in its list that a new track of the type takes for a flat index: audio
// min(max(index - (n + 1), 0), m), any other type min(index, n).
std::size_t track_list_position(const project_model::SceneTracks& tracks, std::uint64_t index,
                                project_model::TrackType type);

// Inserts the track at the flat index (clamped as above); the tracks from there on move down.
// Never fails. Returns the track in its new place.
project_model::Track& insert_track(project_model::SceneTracks& tracks, std::uint64_t index,
                                   project_model::Track track);

}  // namespace editor_commands
