#pragma once
// The placement query of the interface: its argument record (a light snapshot of the scene's
// overlay, main and audio tracks, the spans being placed, the subject and the strategy), how it
// becomes a placement request, and the JSON answer.
//
// Reading checks shapes and kinds only; the texts naming kinds and directions are checked when
// the record becomes a request.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "json/json.h"
#include "timeline-engine/placement.h"

namespace timeline_engine {

struct TimelineElementJson {
  std::string id;
  std::string type;
  Ticks startTime = 0;
  Ticks duration = 0;
};

struct TimelineTrackJson {
  std::string id;
  std::string type;
  std::string name;
  std::vector<TimelineElementJson> elements;
};

struct SceneTracksJson {
  std::vector<TimelineTrackJson> overlay;
  TimelineTrackJson main;
  std::vector<TimelineTrackJson> audio;
};

// The strategy as sent: texts not yet checked.
struct PlacementStrategyJson {
  struct Explicit {
    std::string track_id;
  };
  struct FirstAvailable {};
  struct PreferIndex {
    std::uint64_t track_index = 0;
    std::string hover_direction;
    std::optional<std::string> vertical_drag_direction;
    bool create_new_track_only = false;
  };
  struct AboveSource {
    std::uint64_t source_track_index = 0;
  };
  struct AlwaysNew {
    std::string position;
  };
  // In declaration order: explicit, firstAvailable, preferIndex, aboveSource, alwaysNew.
  std::variant<Explicit, FirstAvailable, PreferIndex, AboveSource, AlwaysNew> variant;
};

// What is placed, as sent: "elementType" (when it holds a text) or else "trackType".
struct PlacementSubjectJson {
  enum class Form : std::uint8_t { ElementType, TrackType };
  Form form = Form::ElementType;
  std::string text;
};

struct PlacementArgsJson {
  SceneTracksJson tracks;
  std::vector<PlacementTimeSpan> timeSpans;
  PlacementStrategyJson strategy;
  PlacementSubjectJson subject;
};

// Reads the record under the command's "args" key (argument rules: keys in byte order, a
// repeated declared key refused, no coercion). The message is the reading error alone; the
// command layer adds its own wording.
json::Result<PlacementArgsJson> deserialize_placement_args(json::Node args);
// The record reader itself, for a caller running its own json entry point.
PlacementArgsJson read_placement_args(json::Node n, json::Ctx c);

// "video", "text", "audio", "graphic", "effect".
std::optional<TrackType> track_type_from_text(std::string_view text);
// "video", "image", "audio", "text", "sticker", "graphic", "htmlCss" or "html-css", "effect".
std::optional<ElementType> element_type_from_text(std::string_view text);

// The engine track of one sent track: "unknown track type: {}" or "unknown element type: {}".
json::Result<PlacementTrack> placement_track_from_json(TimelineTrackJson track);

// Checks the texts (tracks overlay, main, audio; then the subject; then the strategy), resolves,
// and gives the placement or the error text ("no compatible placement" when there is none).
json::Result<Placement> resolve_placement_request(PlacementArgsJson args);

// The answer object, compact: {"kind":"newTrack","insert_index",...,"insert_position",
// "track_type"} or {"kind":"existingTrack","track_id","track_index","track_type"
// [,"adjusted_start_time"]}.
void write_placement_result(json::Writer& w, const Placement& placement);
std::string placement_result_text(const Placement& placement);

}  // namespace timeline_engine
