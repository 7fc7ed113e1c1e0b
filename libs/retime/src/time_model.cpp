#include <algorithm>
#include <cmath>
#include <limits>

#include "retime/retime.h"

namespace retime {

double effective_rate(double rate) {
  if (rate > 0.0 && std::isfinite(rate)) return std::clamp(rate, kMinRate, kMaxRate);
  return 1.0;
}

double source_to_timeline_duration(const std::optional<Retime>& retime, double x) {
  if (!retime) return x;
  const double r = effective_rate(retime->rate);
  if (auto ramp = normalize_speed_ramp(retime->speed_ramp)) {
    // A ramp takes precedence over a speed curve.
    return integrate_speed_ramp(*ramp, x, r);
  }
  std::optional<SpeedPreset> preset;
  if (retime->speed_curve) preset = parse_speed_preset(*retime->speed_curve);
  if (!preset || *preset == SpeedPreset::Linear) return x / r;
  if (x <= 0.0) return 0.0;
  double sum = 0.0;
  for (int i = 0; i < kPresetSamples; ++i) {
    const double u = std::min(1.0, (i + 0.5) / kPresetSamples);
    sum += (x / kPresetSamples) / (std::max(preset_speed(*preset, u), kSpeedFloor) * r);
  }
  return std::max(sum, kPresetResultFloor);
}

double source_span_for_duration(const std::optional<Retime>& retime, double duration) {
  if (!(duration > 0.0)) return 0.0;
  double lo = 0.0, hi = 30.0 * duration + 1.0;
  for (int i = 0; i < kSourceSpanSteps; ++i) {
    const double mid = (lo + hi) / 2.0;
    if (source_to_timeline_duration(retime, mid) < duration) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return (lo + hi) / 2.0;
}

std::int64_t round_ticks(double x) {
  if (std::isnan(x)) return 0;
  const double r = std::round(x);  // halves away from zero
  // 2^63 is exactly representable; anything at or above it saturates.
  if (r >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  if (r <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}

}  // namespace retime
