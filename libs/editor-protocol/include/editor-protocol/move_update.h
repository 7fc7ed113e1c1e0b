#pragma once
// Payloads of the commands that move elements between tracks and in time, and that set their
// start times and durations in place.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "editor-protocol/types.h"
#include "project-model/track.h"

namespace editor_protocol {

using project_model::TrackType;

struct PlannedElementMove {
  std::string sourceTrackId;
  std::string targetTrackId;  // may name a track of the same payload's createTracks
  std::string elementId;
  Ticks newStartTime = 0;
  bool operator==(const PlannedElementMove&) const = default;
};

struct PlannedTrackCreation {
  std::string id;
  TrackType type{};
  std::uint64_t index = 0;  // over overlay tracks, then the main track, then audio tracks
  bool operator==(const PlannedTrackCreation&) const = default;
};

struct MoveElementsParams {
  std::vector<PlannedElementMove> moves;
  std::vector<PlannedTrackCreation> createTracks;  // added before the moves are carried out
  bool operator==(const MoveElementsParams&) const = default;
};

// No value leaves the start time or duration unchanged; 0 is a value. Each entry of `params`
// replaces the element's parameter of that key (null removes it); `transitions` replaces a
// video or image element's transition list (null removes it).
struct ElementUpdatePatch {
  std::string trackId;
  std::string elementId;
  std::optional<Ticks> startTime;
  std::optional<Ticks> duration;
  std::optional<FreeMap> params;
  std::optional<json::Value> transitions;
  // The media a video, image or audio element shows: a repaired copy takes the original's place.
  std::optional<std::string> mediaId;
  bool operator==(const ElementUpdatePatch&) const = default;
};

struct UpdateElementsParams {
  std::vector<ElementUpdatePatch> updates;
  bool operator==(const UpdateElementsParams&) const = default;
};

}  // namespace editor_protocol
