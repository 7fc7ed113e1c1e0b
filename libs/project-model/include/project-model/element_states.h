#pragma once
// The one reader of the states an element carries as fields or as name tags (name_tags.h):
// speed, reversal, mute, loop, detached audio, a frozen frame and fades. Every consumer (the
// frame plan, the sound mixer) reads them here, so they agree with the commands that write them.

#include <cstdint>
#include <optional>

#include "project-model/element.h"

namespace project_model {

struct ElementStates {
  std::optional<double> speed_tag;        // "[speed=X]" as changeSpeed writes it
  bool reversed = false;                  // "[reversed]"
  bool muted = false;                     // field on visual elements, else tag
  bool loop = false;                      // field on visual elements, else tag
  bool audio_detached = false;            // field or tag
  std::optional<std::int64_t> freeze_at;  // freezeAtTicks, else "[freeze=S]" in ticks
  std::optional<std::int64_t> fade_in, fade_out;  // "[fade_in=S]"/"[fade_out=S]" in ticks (the last of each wins)
};

// Visual elements: a field that is set, or its tag left from an older edit, counts (the
// commands clear the tags whenever they set a field). Other kinds: the tags alone.
ElementStates read_element_states(const TimelineElement& element);
ElementStates read_element_states(const VisualElement& element);

// Seconds as a tag holds them, in ticks: nearest, saturating; NaN gives none.
std::optional<std::int64_t> tag_seconds_to_ticks(std::optional<double> seconds);

}  // namespace project_model
