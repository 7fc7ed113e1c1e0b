#include <cmath>

#include "retime/retime.h"

namespace retime {

bool is_neutral(const Retime& retime) {
  if (!(std::fabs(retime.rate - 1.0) < kEpsilon)) return false;
  if (retime.maintain_pitch.value_or(false)) return false;
  if (retime.speed_curve) {
    auto preset = parse_speed_preset(*retime.speed_curve);
    if (preset && *preset != SpeedPreset::Linear) return false;
  }
  return !normalize_speed_ramp(retime.speed_ramp).has_value();
}

std::optional<Retime> build_retime_config(const std::optional<Retime>& old,
                                          const RetimeChange& change) {
  Retime next = old.value_or(Retime{});
  if (change.rate) next.rate = effective_rate(*change.rate);
  if (change.maintain_pitch) {
    if (*change.maintain_pitch) {
      next.maintain_pitch = true;
    } else {
      next.maintain_pitch.reset();
    }
  }
  if (change.speed_ramp) {
    if (!change.speed_ramp->empty()) {
      next.speed_ramp = change.speed_ramp;  // kept as given; cleaned only when evaluated
      next.speed_curve.reset();
    } else {
      next.speed_ramp.reset();
    }
  }
  if (change.speed_curve) {
    // The exact text "linear" clears the curve; every other (known) name sets it and drops the
    // ramp, so a curve given together with a ramp wins unless it is "linear".
    if (*change.speed_curve == "linear") {
      next.speed_curve.reset();
    } else {
      next.speed_curve = change.speed_curve;
      next.speed_ramp.reset();
    }
  }
  if (is_neutral(next)) return std::nullopt;
  return next;
}

std::int64_t retimed_duration(const std::optional<Retime>& old, const std::optional<Retime>& next,
                              std::int64_t duration) {
  const double d = static_cast<double>(duration);
  const double span = source_span_for_duration(old, d);
  const double e = source_to_timeline_duration(next, span);
  if (std::isnan(e)) return 1;
  return std::max<std::int64_t>(1, round_ticks(e));
}

}  // namespace retime
