#pragma once
// Placement resolution: where a new or dragged element lands on a scene's timeline, on an
// existing track (and at which start) or on a new track the caller is to create.
//
// A pure function of a snapshot of the overlay, main and audio tracks. Indexes count in the flat
// track order: overlay tracks 0..n-1 (top first), the main track n, audio tracks n+1..n+m.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "project-model/element.h"
#include "project-model/track.h"

namespace timeline_engine {

using Ticks = std::int64_t;
// The codes are the document model's: video 0, text 1, audio 2, graphic 3, effect 4 and
// video 0 ... effect 7.
using TrackType = project_model::TrackType;
using ElementType = project_model::ElementKind;

struct PlacementElement {
  std::string id;
  Ticks startTime = 0;
  Ticks duration = 0;
  ElementType type{};
};

struct PlacementTrack {
  std::string id;
  std::string name;  // carried, not read
  std::vector<PlacementElement> elements;
  TrackType type{};
};

struct PlacementTracks {
  std::vector<PlacementTrack> overlay;
  PlacementTrack main;
  std::vector<PlacementTrack> audio;
};

struct PlacementTimeSpan {
  Ticks startTime = 0;
  Ticks duration = 0;
  // An element that is no obstacle: the element itself when an existing one is moved.
  std::optional<std::string> excludeElementId;
};

// What is placed: a track type wanted as it is, or an element type mapped to its track type.
using PlacementSubject = std::variant<TrackType, ElementType>;

enum class HoverDirection : std::uint8_t { Above = 0, Below = 1 };
enum class VerticalDragDirection : std::uint8_t { Up = 0, Down = 1 };
enum class AlwaysNewPosition : std::uint8_t { Highest, Default };
enum class InsertPosition : std::uint8_t { Above = 0, Below = 1 };

struct FirstAvailable {};
struct PreferIndex {
  std::uint64_t track_index = 0;  // the hovered track
  HoverDirection hover_direction = HoverDirection::Above;
  std::optional<VerticalDragDirection> vertical_drag_direction;
  bool create_new_track_only = false;
};
struct AboveSource {
  std::uint64_t source_track_index = 0;
};
struct AlwaysNew {
  AlwaysNewPosition position = AlwaysNewPosition::Default;
};
struct Explicit {
  std::string track_id;
};
using PlacementStrategy =
    std::variant<FirstAvailable, PreferIndex, AboveSource, AlwaysNew, Explicit>;

struct PlacementRequest {
  PlacementTracks tracks;
  std::vector<PlacementTimeSpan> timeSpans;
  PlacementSubject subject;
  PlacementStrategy strategy;
};

struct NewTrack {
  std::uint64_t insert_index = 0;  // tracks from this index on move down by one
  std::optional<InsertPosition> insert_position;
  TrackType track_type{};
};
struct ExistingTrack {
  std::string track_id;
  std::uint64_t track_index = 0;
  TrackType track_type{};
  std::optional<Ticks> adjusted_start_time;  // only when the start changed
};
using Placement = std::variant<NewTrack, ExistingTrack>;

// The track type an element type is placed on: video and image on video, audio on audio, text on
// text, sticker, graphic and html on graphic, effect on effect.
TrackType wanted_track_type(const PlacementSubject& subject);

// The placement, or none (only an explicit strategy naming no track of the wanted type).
std::optional<Placement> resolve_placement(const PlacementRequest& request);

// The tracks in flat order (references into `tracks`).
std::vector<const PlacementTrack*> flat_tracks(const PlacementTracks& tracks);

// True when an element of the track overlaps a span (strictly: touching spans are free).
bool collides(const PlacementTrack& track, const std::vector<PlacementTimeSpan>& spans);

// The flat index of the first track of the type free for every span.
std::optional<std::size_t> first_available_track(const std::vector<const PlacementTrack*>& flat,
                                                 TrackType wanted,
                                                 const std::vector<PlacementTimeSpan>& spans);

// The element with the smallest start, leaving out the excluded id (any of equal starts).
const PlacementElement* earliest_other_element(const PlacementTrack& track,
                                               const std::optional<std::string>& excluded);

// An existing-track result on `track` at `index`, with the main-track start rule applied.
ExistingTrack existing_track_placement(const PlacementTrack& track, std::size_t index,
                                       const PlacementTracks& tracks, TrackType wanted,
                                       const std::vector<PlacementTimeSpan>& spans);

}  // namespace timeline_engine
