// The state commands of one element. Visual elements (video, image) hold muted, loop, detached
// audio and the frozen frame as fields; the other kinds keep such states as name tags.

#include "editor-commands/element_edits.h"

#include <cmath>
#include <utility>

#include "editor-commands/handlers.h"
#include "editor-commands/name_tags.h"
#include "editor-commands/ticks.h"

namespace editor_commands {

// The loop tag is written only for an element without the loop field; on a visual element the
// field holds the flag and the name loses its state tags.
void set_element_loop(TimelineElement& e, bool enabled) {
  if (auto* v = e.visual()) {
    v->loop = enabled;
    v->name = strip_name_tags(v->name, kStateTags);
    return;
  }
  with_element_name(e, set_name_flag(e.name(), project_model::kTagLoop, enabled));
}

// Flips the state rather than setting it, so applying the command twice brings back the state it
// started from.
void toggle_audio_detached(TimelineElement& e) {
  if (auto* v = e.visual()) {
    // A state shown only by the tag counts as detached, so the first toggle clears it.
    const bool detached = v->audioDetached || has_name_tag(v->name, project_model::kTagAudioDetached);
    v->audioDetached = !detached;
    // A detached tag left in the name would make every later toggle read the element as detached
    // and clear the field again.
    v->name = strip_name_tags(v->name, kStateTags);
    return;
  }
  with_element_name(e, toggle_name_tag(e.name(), project_model::kTagAudioDetached));
}

void freeze_element(TimelineElement& e, double source_seconds) {
  if (auto* v = e.visual()) {
    // The field counts ticks of a microsecond, so 2.5 seconds becomes 2,500,000; the tag written
    // for the other kinds keeps the value in seconds.
    v->freezeAtTicks = ticks_from_double(source_seconds * 1000000.0);
    v->name = strip_name_tags(v->name, kStateTags);
    return;
  }
  with_element_name(e, set_value_tag(e.name(), project_model::kTagFreeze, source_seconds));
}

void reverse_element(TimelineElement& e) {
  // Played backwards, the source's end comes first, so the two trims trade places: 1 s and 3 s
  // become 3 s and 1 s. A second reversal swaps them back. The tag below is toggled for visual
  // elements too.
  if (auto* v = e.visual()) std::swap(v->trimStart, v->trimEnd);
  with_element_name(e, toggle_name_tag(e.name(), project_model::kTagReversed));
}

double clamp_speed(double v) {
  // This test comes first because NaN fails both comparisons below and would be returned as it is.
  // Infinity also gives 1.0, not the upper limit of 3.0.
  if (!std::isfinite(v)) return 1.0;
  if (v < 0.1) return 0.1;
  if (v > 3.0) return 3.0;
  return v;
}

// The rate in retime wins over the speed tag, and 1.0 stands in when there is neither. The result
// is clamped, so it is never 0: a stored rate of 0 counts as 0.1.
double previous_speed(const project_model::VisualElement& v) {
  double r = 1.0;
  if (v.retime) {
    r = v.retime->rate;
  } else if (auto tagged = project_model::first_value_tag(v.name, project_model::kTagSpeed)) {
    r = *tagged;
  }
  return clamp_speed(r);
}

// Keeps the amount of source covered and recomputes how long it plays: 2,000,000 ticks at speed
// 2.0 cover 4,000,000 of source, which last 8,000,000 at 0.5. new_speed is a divisor and must not
// be 0. The other kinds get only the tag, and their duration stays.
void set_element_speed(TimelineElement& e, double new_speed) {
  if (auto* v = e.visual()) {
    // Read before the tag is rewritten below, since the old speed may come from that tag.
    const double p = previous_speed(*v);
    const std::int64_t source = ticks_from_double(p * static_cast<double>(v->duration));
    v->duration = ticks_from_double(static_cast<double>(source) / new_speed);
  }
  with_element_name(e, set_value_tag(e.name(), project_model::kTagSpeed, new_speed));
}

void append_fade_tag(TimelineElement& e, bool fade_out, std::int64_t duration_ticks) {
  // The tag holds seconds: 500,000 ticks are written as 0.5. Visual elements keep their fades in
  // the name as well.
  const double seconds = static_cast<double>(duration_ticks) / 1000000.0;
  with_element_name(e, append_value_tag(e.name(), fade_out ? project_model::kTagFadeOut : project_model::kTagFadeIn,
                                        seconds));
}

// Commands.

Outcome set_muted(SceneTracks& tracks, const ep::SetElementMutedParams& p, HandlerContext&) {
  return edit_one_element(tracks, p.trackId, p.elementId,
                          [&](TimelineElement& e) { set_element_muted(e, p.muted); });
}

Outcome set_loop(SceneTracks& tracks, const ep::SetElementLoopParams& p, HandlerContext&) {
  return edit_one_element(tracks, p.trackId, p.elementId,
                          [&](TimelineElement& e) { set_element_loop(e, p.enabled); });
}

Outcome detach_audio(SceneTracks& tracks, const ep::DetachAudioParams& p, HandlerContext&) {
  return edit_one_element(tracks, p.trackId, p.elementId,
                          [](TimelineElement& e) { toggle_audio_detached(e); });
}

Outcome freeze_frame(SceneTracks& tracks, const ep::FreezeFrameParams& p, HandlerContext&) {
  // holdDurationSeconds travels with the command but does not enter the edit.
  return edit_one_element(tracks, p.trackId, p.elementId,
                          [&](TimelineElement& e) { freeze_element(e, p.sourceTimeSeconds); });
}

Outcome reverse_clip(SceneTracks& tracks, const ep::ReverseClipParams& p, HandlerContext&) {
  return edit_one_element(tracks, p.trackId, p.elementId,
                          [](TimelineElement& e) { reverse_element(e); });
}

Outcome change_speed(SceneTracks& tracks, const ep::ChangeSpeedParams& p, HandlerContext&) {
  // Clamped before the edit, so set_element_speed divides by a value from 0.1 to 3.0; a request
  // for 10 is applied as 3.
  const double speed = clamp_speed(p.speed);
  return edit_one_element(tracks, p.trackId, p.elementId,
                          [&](TimelineElement& e) { set_element_speed(e, speed); });
}

Outcome fade_element(SceneTracks& tracks, const ep::FadeElementParams& p, HandlerContext&) {
  // Any direction other than Out is written as a fade in.
  const bool out = p.direction == ep::FadeDirection::Out;
  return edit_one_element(tracks, p.trackId, p.elementId,
                          [&](TimelineElement& e) { append_fade_tag(e, out, p.duration); });
}

}  // namespace editor_commands
