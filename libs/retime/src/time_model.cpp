/*
 * Converts between source spans and timeline durations under a retime. sample reduces the retime
 * to a constant rate or a list of bin speeds, sampled_duration sums the time those bins take, and
 * sampled_span inverts that sum by bisection.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "retime/retime.h"
#include "sampled_speeds.h"

namespace retime {

double effective_rate(double rate) {
  if (rate > 0.0 && std::isfinite(rate)) return std::clamp(rate, kMinRate, kMaxRate);
  return 1.0;
}

namespace detail {

Sampled sample(const std::optional<Retime>& retime) {
  Sampled s;
  if (!retime) return s;
  s.rate = effective_rate(retime->rate);
  // A ramp that normalizes to nothing falls through to the curve; an unknown curve name plays at
  // the constant rate.
  if (auto ramp = normalize_speed_ramp(retime->speed_ramp)) {
    // A ramp takes precedence over a speed curve.
    s.shape = Shape::Ramp;
    s.den = ramp_dens(*ramp, s.rate);
    return s;
  }
  std::optional<SpeedPreset> preset;
  if (retime->speed_curve) preset = parse_speed_preset(*retime->speed_curve);
  if (!preset || *preset == SpeedPreset::Linear) return s;
  s.shape = Shape::Preset;
  s.den.resize(kPresetSamples);
  for (int i = 0; i < kPresetSamples; ++i) {
    const double u = std::min(1.0, (i + 0.5) / kPresetSamples);
    s.den[i] = std::max(preset_speed(*preset, u), kSpeedFloor) * s.rate;
  }
  return s;
}

double sampled_duration(const Sampled& s, double x) {
  if (s.shape == Shape::Constant) return x / s.rate;
  if (x <= 0.0) return 0.0;
  const double n = static_cast<double>(s.den.size());
  double sum = 0.0;
  // Each bin holds an equal share of source. Bullet plays half its span at 1 and half at 0.2, so
  // 1,000,000 ticks take 500,000 + 2,500,000 = 3,000,000.
  for (double d : s.den) sum += (x / n) / d;
  return std::max(sum, s.shape == Shape::Preset ? kPresetResultFloor : 0.0);
}

double sampled_span(const Sampled& s, double duration) {
  if (!(duration > 0.0)) return 0.0;
  // The upper bound covers average speeds up to about 30; a faster retime would have its span cut
  // off there.
  double lo = 0.0, hi = 30.0 * duration + 1.0;
  for (int i = 0; i < kSourceSpanSteps; ++i) {
    const double mid = (lo + hi) / 2.0;
    if (sampled_duration(s, mid) < duration) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return (lo + hi) / 2.0;
}

}  // namespace detail

double source_to_timeline_duration(const std::optional<Retime>& retime, double x) {
  return detail::sampled_duration(detail::sample(retime), x);
}

double source_span_for_duration(const std::optional<Retime>& retime, double duration) {
  return detail::sampled_span(detail::sample(retime), duration);
}

std::int64_t round_ticks(double x) {
  // NaN and out-of-range values are handled before the cast, which is undefined for them.
  if (std::isnan(x)) return 0;
  const double r = std::round(x);  // halves away from zero
  // 2^63 is exactly representable; anything at or above it saturates.
  if (r >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  if (r <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}

}  // namespace retime
