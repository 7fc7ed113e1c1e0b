/*
 * Turns curve parameters into the lookup tables the grading shaders sample. parse_curve_points
 * reads a parameter into points sorted by x with distinct positions, and both evaluators rely on
 * that order. evaluate_curve interpolates between the points, and evaluate_hue_curve wraps it so
 * that the two ends of the hue range join. The two table builders sample these curves at evenly
 * spaced inputs and write a neutral value for an absent curve.
 */
#include "render-resolve/color_grade.h"

#include "base/decimal.h"
#include "base/text.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>


namespace render_resolve {
namespace {

// The flat list x0, y0, x1, y1, ... of one of the three forms, or none.
std::optional<std::vector<double>> flat_numbers(const json::Value& v) {
  // The text form is cut at commas, so "0,0,1,1" gives four numbers, and one piece that does not
  // parse rejects the whole list.
  std::vector<double> out;
  if (v.is_string()) {
    std::string_view text = v.get_ref<const std::string&>();
    std::size_t start = 0;
    while (true) {
      std::size_t comma = text.find(',', start);
      std::string_view piece = text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
      auto n = base::parse_decimal(base::trim_white_space(piece));
      if (!n) return std::nullopt;
      out.push_back(*n);
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
    return out;
  }
  if (!v.is_array()) return std::nullopt;
  // The pair form applies only when every item is an object. A mixed array takes the number branch
  // and fails at its first object, while an empty one yields an empty list that the caller rejects
  // as too short.
  const bool objects = !v.empty() && std::all_of(v.begin(), v.end(), [](const json::Value& i) { return i.is_object(); });
  for (const auto& item : v) {
    if (objects) {
      auto x = item.find("x");
      auto y = item.find("y");
      if (x == item.end() || y == item.end() || !x->is_number() || !y->is_number()) return std::nullopt;
      out.push_back(x->get<double>());
      out.push_back(y->get<double>());
    } else {
      if (!item.is_number()) return std::nullopt;
      out.push_back(item.get<double>());
    }
  }
  return out;
}

}  // namespace

std::optional<CurvePoints> parse_curve_points(const json::Value* value, float min, float max) {
  if (!value) return std::nullopt;
  auto flat = flat_numbers(*value);
  if (!flat || flat->size() < 4 || flat->size() % 2 != 0) return std::nullopt;
  CurvePoints points;
  points.reserve(flat->size() / 2);
  for (std::size_t i = 0; i < flat->size(); i += 2) {
    // A NaN cannot be placed on the curve, and sorting it would break the ordering.
    if (std::isnan((*flat)[i]) || std::isnan((*flat)[i + 1])) return std::nullopt;
    float x = static_cast<float>((*flat)[i]);
    float y = static_cast<float>((*flat)[i + 1]);
    points.push_back({std::clamp(x, 0.0f, 1.0f), std::clamp(y, min, max)});
  }
  // Stability matters here: points with equal x keep their given order, and the merge below keeps
  // the first. Clamping can create such ties, as x of 1.2 and 1.5 both become 1.
  std::stable_sort(points.begin(), points.end(), [](const CurvePoint& a, const CurvePoint& b) { return a.x < b.x; });
  CurvePoints kept;
  for (const auto& p : points) {
    if (!kept.empty() && std::abs(p.x - kept.back().x) < 1e-6f) continue;
    kept.push_back(p);
  }
  // Merging can leave a single point even when four or more numbers came in, and that counts as no
  // curve.
  if (kept.size() < 2) return std::nullopt;
  return kept;
}

// Cubic Hermite interpolation with limited tangents, so the curve does not overshoot between
// points. Outside the first and last point the end value is held, and an empty curve returns x
// unchanged.
float evaluate_curve(const CurvePoints& p, float x) {
  const std::size_t n = p.size();
  if (n == 0) return x;
  if (n == 1) return p[0].y;
  if (x <= p[0].x) return p[0].y;
  if (x >= p[n - 1].x) return p[n - 1].y;
  std::vector<float> h(n - 1), s(n - 1), m(n);
  for (std::size_t i = 0; i + 1 < n; ++i) {
    // The floor keeps the division finite. A hue curve with points at both 0 and 1 gets wrapped
    // copies at exactly those positions, which makes segments of zero width.
    h[i] = std::max(p[i + 1].x - p[i].x, 1e-6f);
    s[i] = (p[i + 1].y - p[i].y) / h[i];
  }
  m[0] = s[0];
  m[n - 1] = s[n - 2];
  // An inner tangent is the mean of the neighbouring slopes, or 0 where they change sign: slopes 2
  // and 1 give 1.5, while 2 and -1 give 0 and keep the peak at its point.
  for (std::size_t k = 1; k + 1 < n; ++k) m[k] = s[k - 1] * s[k] <= 0.0f ? 0.0f : (s[k - 1] + s[k]) / 2.0f;
  // In segment order: a segment sees its left tangent as the previous segment left it.
  for (std::size_t i = 0; i + 1 < n; ++i) {
    if (std::abs(s[i]) < 1e-9f) {
      m[i] = 0.0f;
      m[i + 1] = 0.0f;
      continue;
    }
    const float a = m[i] / s[i];
    const float b = m[i + 1] / s[i];
    const float r2 = a * a + b * b;
    // The tangents, as multiples of the slope, are pulled back onto a circle of radius 3, which
    // keeps the segment monotone. Ratios 4 and 3 have length 5 and become 2.4 and 1.8.
    if (r2 > 9.0f) {
      const float r = std::sqrt(r2);
      m[i] = 3.0f * a * s[i] / r;
      m[i + 1] = 3.0f * b * s[i] / r;
    }
  }
  std::size_t k = n - 2;
  for (std::size_t i = 0; i + 1 < n; ++i) {
    if (p[i].x <= x && x <= p[i + 1].x) {
      k = i;
      break;
    }
  }
  const float t = std::clamp((x - p[k].x) / h[k], 0.0f, 1.0f);
  const float t2 = t * t;
  const float t3 = t2 * t;
  // The tangents are scaled by the segment width because t runs from 0 to 1 across it. At t = 0
  // only the left y remains, at t = 1 only the right one.
  return (2.0f * t3 - 3.0f * t2 + 1.0f) * p[k].y + (t3 - 2.0f * t2 + t) * h[k] * m[k] +
         (3.0f * t2 - 2.0f * t3) * p[k + 1].y + (t3 - t2) * h[k] * m[k + 1];
}

float evaluate_hue_curve(const CurvePoints& points, float x, float default_value) {
  if (points.empty()) return default_value;
  if (points.size() == 1) return points[0].y;
  CurvePoints wrapped;
  // Copies of the last point one turn earlier and the first one turn later close the circle. With
  // points at 0.2 and 0.8 the copies sit at -0.2 and 1.2, so 0.9 is interpolated instead of held
  // flat.
  wrapped.reserve(points.size() + 2);
  wrapped.push_back({points.back().x - 1.0f, points.back().y});
  wrapped.insert(wrapped.end(), points.begin(), points.end());
  wrapped.push_back({points.front().x + 1.0f, points.front().y});
  return evaluate_curve(wrapped, x - std::floor(x));
}

CurveLut rgb_curves_lut(const std::optional<CurvePoints>& master, const std::optional<CurvePoints>& red,
                        const std::optional<CurvePoints>& green, const std::optional<CurvePoints>& blue) {
  CurveLut lut{};
  for (std::size_t k = 0; k < kLutEntries; ++k) {
    // The step is 1/32, so entries 0 to 32 reach both 0 and 1. The master curve runs first and its
    // output is the input of each channel curve.
    const float x = static_cast<float>(k) * 0.03125f;
    const float v = master ? evaluate_curve(*master, x) : x;
    lut[4 * k] = red ? evaluate_curve(*red, v) : v;
    lut[4 * k + 1] = green ? evaluate_curve(*green, v) : v;
    lut[4 * k + 2] = blue ? evaluate_curve(*blue, v) : v;
    lut[4 * k + 3] = 0.0f;
  }
  return lut;
}

CurveLut hue_curves_lut(const std::optional<CurvePoints>& hue_vs_hue, const std::optional<CurvePoints>& hue_vs_sat,
                        const std::optional<CurvePoints>& hue_vs_luma) {
  CurveLut lut{};
  for (std::size_t k = 0; k < kLutEntries; ++k) {
    const float x = static_cast<float>(k) * 0.03125f;
    const float shift = hue_vs_hue ? evaluate_hue_curve(*hue_vs_hue, x, 0.0f) : 0.0f;
    // The shift is a fraction of half a turn, so 0.25 becomes 45 degrees. Saturation and luma are
    // offsets from a factor of 1: -0.3 gives 0.7, and anything below -1 stops at 0.
    lut[4 * k] = std::clamp(shift, -1.0f, 1.0f) * 180.0f;
    lut[4 * k + 1] = hue_vs_sat ? std::max(0.0f, 1.0f + evaluate_hue_curve(*hue_vs_sat, x, 0.0f)) : 1.0f;
    lut[4 * k + 2] = hue_vs_luma ? std::max(0.0f, 1.0f + evaluate_hue_curve(*hue_vs_luma, x, 0.0f)) : 1.0f;
    lut[4 * k + 3] = 0.0f;
  }
  return lut;
}

}  // namespace render_resolve
