#pragma once
// Payloads of the commands that add a new element: insertElement (any element kind, placed by
// an insert placement) and addText.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "editor-protocol/types.h"
#include "project-model/element.h"
#include "project-model/track.h"

namespace editor_protocol {

using project_model::ElementKind;
using project_model::TrackType;

// The element to create. The applying side needs mediaId for video, image and audio and
// effectType for effect elements; the reader checks shape only.
struct CreateTimelineElement {
  ElementKind type{};
  Ticks startTime = 0;
  std::optional<Ticks> duration;  // none: the applying side chooses the length
  std::optional<std::string> mediaId;
  std::optional<std::string> effectType;
  bool operator==(const CreateTimelineElement&) const = default;
};

// How a new element finds its track: a union tagged by "mode", with snake_case keys.
struct InsertPlacement {
  struct Explicit {
    std::string track_id;
    bool operator==(const Explicit&) const = default;
  };
  struct Auto {
    std::optional<TrackType> track_type;
    std::optional<std::uint64_t> insert_index;  // where a new track goes, when one is needed
    bool operator==(const Auto&) const = default;
  };
  struct FirstAvailable {
    std::optional<TrackType> track_type;
    bool operator==(const FirstAvailable&) const = default;
  };
  struct PreferIndex {
    std::uint64_t track_index = 0;
    std::string hover_direction;  // "above" or "below" mean something; any text reads
    std::optional<std::string> vertical_drag_direction;  // the one none written as null
    bool create_new_track_only = false;
    std::optional<TrackType> track_type;
    bool operator==(const PreferIndex&) const = default;
  };

  // The index is the mode's index: explicit, auto, firstAvailable, preferIndex.
  std::variant<Explicit, Auto, FirstAvailable, PreferIndex> mode;
  bool operator==(const InsertPlacement&) const = default;
};

inline constexpr std::string_view kPlacementModeTexts[] = {"explicit", "auto", "firstAvailable",
                                                           "preferIndex"};

struct InsertElementParams {
  CreateTimelineElement element;
  InsertPlacement placement;
  bool operator==(const InsertElementParams&) const = default;
};

struct AddTextParams {
  std::optional<std::string> trackId;  // none: the first text track with room
  Ticks startTime = 0;
  Ticks duration = 0;
  std::string content;
  FreeMap style;  // absent reads as empty; an empty map is not written
  bool operator==(const AddTextParams&) const = default;
};

}  // namespace editor_protocol
