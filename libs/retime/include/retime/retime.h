#pragma once
// The retime time model: how many timeline ticks it takes to play a number of source ticks under
// a constant rate, a named speed curve or a speed ramp, and how a retime change keeps the same
// stretch of source. Pure double-precision arithmetic in a fixed order of operations, so results
// are reproducible to the tick; the sums are sampled (midpoint rule), not closed-form integrals.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace retime {

// A segment no wider than this counts as a jump (its end point's speed applies).
inline constexpr double kEpsilon = 2.220446049250313e-16;
inline constexpr double kMinRate = 0.1;
inline constexpr double kMaxRate = 3.0;
inline constexpr double kMinRampSpeed = 0.05;
inline constexpr double kMaxRampSpeed = 10.0;
// Floor of a sampled speed inside the sums, so no sample divides by (nearly) zero.
inline constexpr double kSpeedFloor = 0.05;
inline constexpr int kPresetSamples = 16;
inline constexpr int kRampSamples = 128;
inline constexpr double kPresetResultFloor = 0.2;
// Ramp points closer than this in time are one point.
inline constexpr double kDuplicateRampTime = 1e-9;
inline constexpr int kBezierSteps = 24;
inline constexpr int kSourceSpanSteps = 60;

enum class SpeedPreset : std::uint8_t { Linear = 0, Montage = 1, Hero = 2, Bullet = 3 };

// "linear"/"Linear", "montage"/"Montage", "hero"/"Hero", "bullet"/"Bullet"/"bulletTime";
// anything else is unknown.
std::optional<SpeedPreset> parse_speed_preset(std::string_view text);

// The speed multiplier of a preset at position u (0 to 1) along the source span. Linear is 1.
double preset_speed(SpeedPreset preset, double u);

struct RampPoint {
  double time = 0.0;   // position along the source span, 0 to 1
  double speed = 1.0;  // multiplier at that position
  // Cubic-bezier easing [x1, y1, x2, y2] of the segment that starts here.
  std::optional<std::array<double, 4>> ease;
};

// The fields of an element's retime record that the model reads.
struct Retime {
  double rate = 1.0;
  std::optional<bool> maintain_pitch;  // absent means false
  std::optional<std::string> speed_curve;
  std::optional<std::vector<RampPoint>> speed_ramp;
};

// A stored rate as the arithmetic uses it: positive and finite clamped to [0.1, 3], else 1.
double effective_rate(double rate);

// Drops non-finite points, clamps times and speeds, sorts by time (stable) and merges points
// closer than 1e-9; fewer than two points left is no ramp.
std::optional<std::vector<RampPoint>> normalize_speed_ramp(
    const std::optional<std::vector<RampPoint>>& points);

// y of the cubic bezier from (0,0) to (1,1) with controls (x1,y1), (x2,y2) at horizontal x.
double ease_bezier(double x1, double y1, double x2, double y2, double x);

// Timeline ticks to play x source ticks under a normalized ramp at rate r (128-sample sum).
double integrate_speed_ramp(const std::vector<RampPoint>& points, double x, double r);

// Timeline ticks to play x source ticks under the retime (none: x).
double source_to_timeline_duration(const std::optional<Retime>& retime, double x);

// The source span (ticks, floating point) that plays in `duration` timeline ticks under the
// retime, by bisection between 0 and 30·duration + 1; 0 when duration <= 0.
double source_span_for_duration(const std::optional<Retime>& retime, double duration);

// A float turned into ticks: nearest, halves away from zero, saturating; NaN gives 0.
std::int64_t round_ticks(double x);

// What a speed-curve command asks to change; absent members keep the stored value.
struct RetimeChange {
  std::optional<double> rate;
  std::optional<std::string> speed_curve;
  std::optional<std::vector<RampPoint>> speed_ramp;
  std::optional<bool> maintain_pitch;
};

// True when the retime changes nothing: rate 1, no pitch flag, no (known non-linear) curve and
// no usable ramp.
bool is_neutral(const Retime& retime);

// The retime after the change, or none when the result is neutral.
std::optional<Retime> build_retime_config(const std::optional<Retime>& old,
                                          const RetimeChange& change);

// The timeline duration that plays, under `next`, the same source span that `duration` ticks
// played under `old`; at least 1 tick.
std::int64_t retimed_duration(const std::optional<Retime>& old, const std::optional<Retime>& next,
                              std::int64_t duration);

}  // namespace retime
