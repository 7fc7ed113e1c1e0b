#pragma once
// The record of video and image elements.

#include <optional>
#include <string>
#include <vector>

#include "project-model/animation.h"
#include "project-model/effect.h"
#include "project-model/mask.h"
#include "project-model/retime.h"
#include "project-model/rules.h"

namespace project_model {

// An element covers the ticks startTime <= t < startTime + duration. Tick values are not
// range-checked by the reader: consumers must add them with overflow checks.
struct VisualElement {
  std::string id;
  std::string name;
  Ticks duration = 0;
  Ticks startTime = 0;
  Ticks trimStart = 0;
  Ticks trimEnd = 0;
  bool hidden = false;
  std::optional<std::string> mediaId;
  FreeMap params;
  std::optional<std::vector<EffectInstance>> effects;  // empty and absent kept apart
  std::optional<ElementAnimations> animations;         // empty and absent kept apart
  bool muted = false;
  bool loop = false;
  std::optional<Ticks> freezeAtTicks;
  bool audioDetached = false;
  std::optional<RetimeConfig> retime;
  std::vector<ElementMask> masks;  // written only when not empty
  std::optional<TrackMatteConfig> matte;
  // The element's own transitions as the renderer reads them from the document (a list of
  // {type, duration, direction, enabled}); held as written so unknown members survive edits.
  std::optional<Value> transitions;
  friend bool operator==(const VisualElement&, const VisualElement&) = default;
};

// The two element kinds that carry a VisualElement; distinct types so that a TimelineElement's
// variant names each kind once.
struct VideoElement : VisualElement {
  friend bool operator==(const VideoElement&, const VideoElement&) = default;
};
struct ImageElement : VisualElement {
  friend bool operator==(const ImageElement&, const ImageElement&) = default;
};

// Reads the members of a video or image element (kept; first_item skips the union's tag).
VisualElement read_visual_element(Node n, Ctx c, std::size_t first_item = 0);
VideoElement read_video_element(Node n, Ctx c, std::size_t first_item = 0);
ImageElement read_image_element(Node n, Ctx c, std::size_t first_item = 0);
// The same, into a default-constructed element in its final place.
void read_video_element_into(VideoElement& out, Node n, Ctx c, std::size_t first_item = 0);
void read_image_element_into(ImageElement& out, Node n, Ctx c, std::size_t first_item = 0);
// Writes the members (not the braces) with `type` in its sorted place.
void write_visual_members(json::Writer& w, const VisualElement& v, std::string_view type);

}  // namespace project_model
