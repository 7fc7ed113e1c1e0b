/*
 * Turns speed ramp points into the per-bin speeds that the sampled sums use. normalize_speed_ramp
 * cleans and sorts the points, ramp_speed interpolates between neighbours, and ramp_dens evaluates
 * that at the middle of each bin. The lookup relies on sorted points, and integrate_speed_ramp
 * does not normalize, so its caller must pass a cleaned list.
 */
#include <algorithm>
#include <cmath>

#include "retime/retime.h"
#include "sampled_speeds.h"

namespace retime {

std::optional<std::vector<RampPoint>> normalize_speed_ramp(
    const std::optional<std::vector<RampPoint>>& points) {
  if (!points) return std::nullopt;
  std::vector<RampPoint> kept;
  kept.reserve(points->size());
  for (const RampPoint& p : *points) {
    if (!std::isfinite(p.time) || !std::isfinite(p.speed)) continue;
    RampPoint q = p;
    q.time = std::clamp(p.time, 0.0, 1.0);
    // A zero or negative speed becomes real time, not the slowest allowed speed.
    q.speed = p.speed > 0.0 ? std::clamp(p.speed, kMinRampSpeed, kMaxRampSpeed) : 1.0;
    kept.push_back(std::move(q));
  }
  if (kept.size() < 2) return std::nullopt;
  // Stability matters: among points at the same time the first listed survives the duplicate check
  // below. {0.5, 1} and {0.5, 2} leave one point, which is too few for a ramp.
  std::stable_sort(kept.begin(), kept.end(),
                   [](const RampPoint& a, const RampPoint& b) { return a.time < b.time; });
  std::vector<RampPoint> out;
  out.reserve(kept.size());
  for (RampPoint& p : kept) {
    if (!out.empty() && std::fabs(p.time - out.back().time) < kDuplicateRampTime) continue;
    out.push_back(std::move(p));
  }
  if (out.size() < 2) return std::nullopt;
  return out;
}

// Bisects the curve parameter until its x matches, then returns the y there. Clamping x1 and x2
// keeps x from running backwards, which the bisection needs; y1 and y2 stay free, so the result
// may leave 0..1.
double ease_bezier(double x1, double y1, double x2, double y2, double x) {
  if (!std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2) || !std::isfinite(y2))
    return x;
  x1 = std::clamp(x1, 0.0, 1.0);
  x2 = std::clamp(x2, 0.0, 1.0);
  const double xc = std::clamp(x, 0.0, 1.0);
  auto curve = [](double m, double c1, double c2) {
    const double om = 1.0 - m;
    return 3.0 * om * om * m * c1 + 3.0 * om * m * m * c2 + m * m * m;
  };
  double lo = 0.0, hi = 1.0;
  for (int i = 0; i < kBezierSteps; ++i) {
    const double m = (lo + hi) / 2.0;
    if (xc > curve(m, x1, x2)) {
      lo = m;
    } else {
      hi = m;
    }
  }
  const double m = (lo + hi) / 2.0;
  return curve(m, y1, y2);
}

namespace {

// The ramp's speed at position d of a normalized ramp.
double ramp_speed(const std::vector<RampPoint>& points, double d) {
  if (d <= points.front().time) return points.front().speed;
  if (d >= points.back().time) return points.back().speed;
  for (std::size_t k = 0; k + 1 < points.size(); ++k) {
    const RampPoint& p = points[k];
    const RampPoint& q = points[k + 1];
    if (!(p.time <= d && d <= q.time)) continue;
    if (q.time - p.time <= kEpsilon) return q.speed;
    // Between (0.2, speed 1) and (0.6, speed 3), position 0.3 gives t = 0.25 and speed 1.5 without
    // easing. The left point's ease shapes the segment, and the clamp below catches overshoot.
    double t = (d - p.time) / (q.time - p.time);
    if (p.ease) t = ease_bezier((*p.ease)[0], (*p.ease)[1], (*p.ease)[2], (*p.ease)[3], t);
    const double h = p.speed + (q.speed - p.speed) * t;
    return (h > 0.0 && std::isfinite(h)) ? std::clamp(h, kMinRampSpeed, kMaxRampSpeed) : 1.0;
  }
  // Only reachable with an unsorted list, which normalize_speed_ramp never returns.
  return points.back().speed;
}

}  // namespace

namespace detail {

std::vector<double> ramp_dens(const std::vector<RampPoint>& points, double r) {
  std::vector<double> den(kRampSamples);
  for (int i = 0; i < kRampSamples; ++i) {
    const double d = std::min(1.0, (i + 0.5) / kRampSamples);
    // The floor applies before the rate, so a positive r keeps every bin above zero for later
    // divisions.
    den[i] = std::max(ramp_speed(points, d), kSpeedFloor) * r;
  }
  return den;
}

}  // namespace detail

double integrate_speed_ramp(const std::vector<RampPoint>& points, double x, double r) {
  if (x <= 0.0 || r <= 0.0) return x > 0.0 ? x : 0.0;
  if (points.size() < 2) return x / r;
  detail::Sampled s;
  s.shape = detail::Shape::Ramp;
  s.rate = r;
  s.den = detail::ramp_dens(points, r);
  return detail::sampled_duration(s, x);
}

}  // namespace retime
