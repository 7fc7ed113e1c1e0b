/*
 * Works out an element's playback states from tags in its name and, for visual elements, from its
 * own members too. from_name gathers the tag values, and the public overloads then merge in the
 * members where there are any.
 */
#include "project-model/element_states.h"

#include <cmath>
#include <limits>

#include "project-model/name_tags.h"

namespace project_model {

// Scales by one million and rounds halves away from zero: 1.5 gives 1500000. NaN is turned away
// first because it would pass both range checks and reach the cast.
std::optional<std::int64_t> tag_seconds_to_ticks(std::optional<double> seconds) {
  if (!seconds || std::isnan(*seconds)) return std::nullopt;
  const double r = std::round(*seconds * 1000000.0);
  // The literal is 2^63, one above the largest int64, which a double cannot hold exactly. Clamping
  // here, infinity included, keeps the cast below within range.
  if (r >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  if (r <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}

namespace {

ElementStates from_name(std::string_view name) {
  ElementStates s;
  s.speed_tag = first_value_tag(name, kTagSpeed);
  s.reversed = has_name_tag(name, kTagReversed);
  s.muted = has_name_tag(name, kTagMuted);
  s.loop = has_name_tag(name, kTagLoop);
  s.audio_detached = has_name_tag(name, kTagAudioDetached);
  // The first readable freeze tag wins, whereas for fades the last one does: fade-in tags of 1 and
  // then 2 give 2000000.
  s.freeze_at = tag_seconds_to_ticks(first_value_tag(name, kTagFreeze));
  s.fade_in = tag_seconds_to_ticks(last_value_tag(name, kTagFadeIn));
  s.fade_out = tag_seconds_to_ticks(last_value_tag(name, kTagFadeOut));
  return s;
}

}  // namespace

ElementStates read_element_states(const VisualElement& element) {
  ElementStates s = from_name(element.name);
  // The flags are or-ed, so a false member does not switch off what a name tag switched on.
  s.muted = s.muted || element.muted;
  s.loop = s.loop || element.loop;
  s.audio_detached = s.audio_detached || element.audioDetached;
  // The member takes precedence over the tag and needs no conversion from seconds.
  if (element.freezeAtTicks) s.freeze_at = element.freezeAtTicks;
  return s;
}

ElementStates read_element_states(const TimelineElement& element) {
  // Elements without a visual part get their states from the name alone.
  if (const VisualElement* v = element.visual()) return read_element_states(*v);
  return from_name(element.name());
}

}  // namespace project_model
