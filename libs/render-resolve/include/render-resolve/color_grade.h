#pragma once
// User-drawn colour curves: reading their points from an effect parameter, monotone cubic
// evaluation, and the 33-entry lookup tables that the curves-rgb and hue-curves shaders read as
// `u_lut`. All pure; a curve that cannot be read is absent, nothing here fails.

#include <array>
#include <optional>
#include <vector>

#include "json/value.h"

namespace render_resolve {

struct CurvePoint {
  float x = 0;
  float y = 0;
  bool operator==(const CurvePoint&) const = default;
};
// At least two points, x in 0..1 ascending, no two x closer than 1e-6.
using CurvePoints = std::vector<CurvePoint>;

// 33 entries of four floats.
inline constexpr std::size_t kLutEntries = 33;
using CurveLut = std::array<float, kLutEntries * 4>;

// Reads a parameter as a curve: a text of comma-separated numbers ("0,0,0.5,0.6,1,1"), an array
// of numbers (x0, y0, x1, y1, ...) or an array of {"x", "y"} objects. x is clamped to 0..1 and y
// to min..max, the points are sorted by x (stably) and a point within 1e-6 of the last kept x
// is dropped. None for any other value, an unreadable or NaN number, an odd count, fewer than
// two points.
std::optional<CurvePoints> parse_curve_points(const json::Value* value, float min, float max);
inline std::optional<CurvePoints> parse_curve_points(const json::Value& value, float min, float max) {
  return parse_curve_points(&value, min, max);
}

// Monotone cubic Hermite interpolation (Fritsch and Carlson) through sorted points; flat
// outside the first and last point. No points: x itself; one point: its y.
float evaluate_curve(const CurvePoints& points, float x);

// The curve wrapped around the colour circle (x and x + 1 are the same hue). No points: the
// default; one point: its y.
float evaluate_hue_curve(const CurvePoints& points, float x, float default_value);

// Entry k (x = k / 32): (red(m), green(m), blue(m), 0) with m = master(x); an absent curve
// passes its input through.
CurveLut rgb_curves_lut(const std::optional<CurvePoints>& master, const std::optional<CurvePoints>& red,
                        const std::optional<CurvePoints>& green, const std::optional<CurvePoints>& blue);

// Entry k (hue x = k / 32): (180 * clamp(hue curve, -1, 1) degrees, max(0, 1 + sat curve),
// max(0, 1 + luma curve), 0); an absent curve gives a shift of 0 or a factor of 1.
CurveLut hue_curves_lut(const std::optional<CurvePoints>& hue_vs_hue, const std::optional<CurvePoints>& hue_vs_sat,
                        const std::optional<CurvePoints>& hue_vs_luma);

// The names scene resolution calls these by.
inline std::optional<CurvePoints> read_curve_points(const json::Value& value, float lo, float hi) {
  return parse_curve_points(&value, lo, hi);
}
inline float eval_monotone_curve(const CurvePoints& points, float x) { return evaluate_curve(points, x); }
inline float eval_hue_curve(const CurvePoints& points, float x) { return evaluate_hue_curve(points, x, 0.0f); }

}  // namespace render_resolve
