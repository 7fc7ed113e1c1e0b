// setSpeedCurve: a video or audio element's rate, speed curve, speed ramp and pitch flag. The
// element keeps playing the same stretch of its source, so its length is recomputed.

#include <optional>

#include "editor-commands/element_ops.h"
#include "editor-commands/handlers.h"
#include "retime/clip_time_of.h"
#include "retime/retime.h"

namespace editor_commands {

using project_model::RetimeConfig;
using project_model::SpeedRampPoint;

namespace {

std::vector<SpeedRampPoint> from_points(const std::vector<retime::RampPoint>& points) {
  std::vector<SpeedRampPoint> out;
  out.reserve(points.size());
  for (const retime::RampPoint& p : points) out.push_back({p.time, p.speed, p.ease});
  return out;
}

// No retime gives an empty record, which clears the element's slot when retime_element stores it.
std::optional<RetimeConfig> to_record(const std::optional<retime::Retime>& r) {
  if (!r) return std::nullopt;
  RetimeConfig out;
  out.rate = r->rate;
  out.maintainPitch = r->maintain_pitch;
  out.speedCurve = r->speed_curve;
  // An absent ramp stays unset instead of turning into an empty list.
  if (r->speed_ramp) out.speedRamp = from_points(*r->speed_ramp);
  return out;
}

// The optional ramp is converted only when the request has one, so build_retime_config can tell a
// missing ramp from a given one.
retime::RetimeChange change_of(const ep::SetSpeedCurveParams& p) {
  retime::RetimeChange c;
  c.rate = p.rate;
  c.speed_curve = p.speedCurve;
  if (p.speedRamp) c.speed_ramp = retime::from_record(*p.speedRamp);
  c.maintain_pitch = p.maintainPitch;
  return c;
}

// Points into e itself, so writing through it changes the element; null for kinds other than video
// and audio.
std::optional<RetimeConfig>* retime_of(TimelineElement& e) {
  if (auto* v = std::get_if<project_model::VideoElement>(&e.kind)) return &v->retime;
  if (auto* a = std::get_if<project_model::AudioElement>(&e.kind)) return &a->retime;
  return nullptr;
}

// The element with the new retime (or none) and the duration that plays the same source span.
void retime_element(TimelineElement& e, const retime::RetimeChange& change) {
  std::optional<RetimeConfig>* slot = retime_of(e);
  if (!slot) return;
  // Taken before the slot is overwritten, because both the merge and the new duration need the old
  // retime.
  const std::optional<retime::Retime> old = retime::from_record(*slot);
  const std::optional<retime::Retime> next = retime::build_retime_config(old, change);
  // Reads the current duration before replacing it. At constant rates, a 4 s clip going from rate
  // 1 to rate 2 covers the same source in 2 s.
  e.duration() = retime::retimed_duration(old, next, e.duration());
  *slot = to_record(next);
}

}  // namespace

// Each check comes before rebuild_tracks, so a rejected request leaves the tracks as they were.
Outcome set_speed_curve(SceneTracks& tracks, const ep::SetSpeedCurveParams& p, HandlerContext&) {
  auto found = locate_element(tracks, p.trackId, p.elementId);
  if (!found) return edit_error(found.error());
  const ElementKind kind = (*found)->type();
  // retime_element skips other kinds silently, so without this check the command would report
  // success and change nothing.
  if (kind != ElementKind::Video && kind != ElementKind::Audio) {
    return edit_error("set_speed_curve: " + p.elementId +
                      " is not a retimable clip (video/audio only)");
  }
  // The parsed preset is used only as a test; the change carries the name itself, and a request
  // without a preset skips the check.
  if (p.speedCurve && !retime::parse_speed_preset(*p.speedCurve)) {
    return edit_error("set_speed_curve: unknown preset '" + *p.speedCurve +
                      "' (linear|montage|hero|bullet)");
  }
  const retime::RetimeChange change = change_of(p);
  rebuild_tracks(tracks, p.trackId, p.elementId,
                 [&](TimelineElement& e) { retime_element(e, change); });
  return selecting_one(p.trackId, p.elementId);
}

}  // namespace editor_commands
