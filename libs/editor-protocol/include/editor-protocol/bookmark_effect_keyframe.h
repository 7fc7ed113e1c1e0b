#pragma once
// Payloads of the bookmark, effect and keyframe commands.

#include <optional>
#include <string>

#include "editor-protocol/types.h"

namespace editor_protocol {

// A bookmark is named by its time on the active scene's timeline; the two records share a shape
// but not a name.
struct AddBookmarkParams {
  Ticks time = 0;
  bool operator==(const AddBookmarkParams&) const = default;
};

struct RemoveBookmarkParams {
  Ticks time = 0;
  bool operator==(const RemoveBookmarkParams&) const = default;
};

struct RenameBookmarkParams {
  Ticks time = 0;
  std::string note;
  bool operator==(const RenameBookmarkParams&) const = default;
};

struct MoveBookmarkParams {
  Ticks fromTime = 0;
  Ticks toTime = 0;
  bool operator==(const MoveBookmarkParams&) const = default;
};

struct ApplyEffectParams {
  std::string trackId;
  std::string elementId;
  std::string effectType;
  FreeMap params;  // absent reads as empty; an empty map is not written
  bool operator==(const ApplyEffectParams&) const = default;
};

struct RemoveEffectParams {
  std::string trackId;
  std::string elementId;
  std::string effectId;
  bool operator==(const RemoveEffectParams&) const = default;
};

struct AddKeyframeParams {
  std::string trackId;
  std::string elementId;
  std::string propertyPath;
  Ticks time = 0;  // counted from the start of the element
  double value = 0.0;
  std::optional<std::string> keyframeId;
  bool operator==(const AddKeyframeParams&) const = default;
};

struct RemoveKeyframeParams {
  std::string trackId;
  std::string elementId;
  std::string propertyPath;
  std::string keyframeId;
  bool operator==(const RemoveKeyframeParams&) const = default;
};

}  // namespace editor_protocol
