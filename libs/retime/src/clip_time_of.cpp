/*
 * Copies project-model records into the plain values the time model computes with. An element
 * becomes a ClipTime carrying its duration, trims, retime and the states read from it, while media
 * duration and frame length come from the caller. Rates, ramps and curve names pass through
 * unchecked, since they are cleaned only when the time model evaluates them.
 */
#include "retime/clip_time_of.h"

#include <utility>

#include "project-model/element_states.h"

namespace retime {

std::vector<RampPoint> from_record(const std::vector<project_model::SpeedRampPoint>& points) {
  std::vector<RampPoint> out;
  out.reserve(points.size());
  for (const project_model::SpeedRampPoint& p : points) out.push_back({p.time, p.speed, p.ease});
  return out;
}

std::optional<Retime> from_record(const std::optional<project_model::RetimeConfig>& record) {
  if (!record) return std::nullopt;
  Retime out;
  out.rate = record->rate;
  out.maintain_pitch = record->maintainPitch;
  out.speed_curve = record->speedCurve;
  if (record->speedRamp) out.speed_ramp = from_record(*record->speedRamp);
  return out;
}

namespace {

ClipTime with_states(ClipTime c, const project_model::ElementStates& s) {
  c.tag_speed = s.speed_tag;
  c.reversed = s.reversed;
  c.loop = s.loop;
  c.freeze_at = s.freeze_at;
  return c;
}

}  // namespace

ClipTime clip_time_of(const project_model::VisualElement& element, std::optional<std::int64_t> media_duration,
                      std::int64_t frame_ticks) {
  ClipTime c;
  c.duration = element.duration;
  c.trim_start = element.trimStart;
  c.trim_end = element.trimEnd;
  c.retime = from_record(element.retime);
  c.media_duration = media_duration;
  c.frame_ticks = frame_ticks;
  return with_states(std::move(c), project_model::read_element_states(element));
}

ClipTime clip_time_of(const project_model::TimelineElement& element, std::optional<std::int64_t> media_duration,
                      std::int64_t frame_ticks) {
  // Kinds that are neither visual nor audio keep ClipTime's default trims and retime.
  if (const auto* v = element.visual()) return clip_time_of(*v, media_duration, frame_ticks);
  ClipTime c;
  c.duration = element.duration();
  c.media_duration = media_duration;
  c.frame_ticks = frame_ticks;
  c = with_states(std::move(c), project_model::read_element_states(element));
  if (const auto* a = std::get_if<project_model::AudioElement>(&element.kind)) {
    c.retime = from_record(a->retime);
    // The source time model measures a reversed clip from trim_end, so swapping the trims keeps
    // audio anchored at its own trimStart in both directions: with trimStart 2 s and trimEnd 5 s,
    // reversed playback still covers the source from 2 s up. This reads c.reversed, so with_states
    // has to run first.
    c.trim_start = c.reversed ? a->trimEnd : a->trimStart;
    c.trim_end = c.reversed ? a->trimStart : a->trimEnd;
  }
  return c;
}

}  // namespace retime
