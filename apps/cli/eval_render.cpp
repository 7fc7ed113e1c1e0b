// The colour curve and effect identifier functions of `vornelo-cli eval`.
#include "frame-render/element_bitmaps.h"
#include "eval.h"
#include "render-resolve/color_grade.h"
#include "render-resolve/effect_ids.h"

namespace cli {
namespace {
using json::Result;
using json::Value;
using render_resolve::CurvePoints;

// Keeps two cases apart: no curve prints as null, a curve without points as an empty list.
std::string points_json(const std::optional<CurvePoints>& points) {
  if (!points) return "null";
  std::string out;
  json::Writer w(out);
  w.open_array();
  for (const auto& p : *points) w.open_array().f32(p.x).f32(p.y).close_array();
  w.close_array();
  return w.out();
}

// Prints the table as one flat list in storage order, with no grouping by channel.
std::string floats_json(const render_resolve::CurveLut& lut) {
  std::string out;
  json::Writer w(out);
  w.open_array();
  for (float f : lut) w.f32(f);
  w.close_array();
  return w.out();
}

std::string f32_json(float f) {
  std::string out;
  json::append_f32(out, f);
  return out;
}

// A list of [x, y] pairs, taken as given (no sorting or clamping).
CurvePoints eval_points(const Value& args) {
  const Value& v = eval_arg(args, "points");
  CurvePoints points;
  bool ok = v.is_array();
  if (ok) {
    for (const auto& p : v) {
      // The order of the tests matters: the element must be an array of exactly two before p[0]
      // and p[1] are looked at. A triple such as [0, 0.5, 1] is refused, not cut short.
      if (!p.is_array() || p.size() != 2 || !p[0].is_number() || !p[1].is_number()) {
        ok = false;
        break;
      }
      points.push_back({p[0].get<float>(), p[1].get<float>()});
    }
  }
  // One message covers a value that is not a list and a bad pair inside it. An empty list passes
  // and gives no points.
  if (!ok) json::fail("argument `points`: expected a list of [x, y] numbers");
  return points;
}

// A curve parameter as a project stores it; an absent key is an absent curve.
std::optional<CurvePoints> curve_arg(const Value& args, const char* name, float min, float max) {
  auto it = args.find(name);
  if (it == args.end()) return std::nullopt;
  // A key holding null still reaches the parser, as a pointer to a null value; only a missing key
  // is settled above.
  return render_resolve::parse_curve_points(&*it, min, max);
}

Result<EvalResult> parse_curve_points(const Value& a) {
  const float min = static_cast<float>(eval_number(a, "min"));
  const float max = static_cast<float>(eval_number(a, "max"));
  // Written as a negated <= so that a NaN bound is refused too, which min > max would let through.
  // Equal bounds are allowed.
  if (!(min <= max)) json::fail("argument `min`: expected at most `max`");
  auto it = a.find("value");
  const Value* value = it == a.end() ? nullptr : &*it;
  // The namespace is needed: inside this function the bare name means the function itself. A
  // missing `value` is passed as a null pointer, so the parser decides about it.
  return EvalResult{points_json(render_resolve::parse_curve_points(value, min, max)), std::nullopt};
}

// x is read before the points, so when both are bad the fault names x.
Result<EvalResult> evaluate_curve(const Value& a) {
  float x = static_cast<float>(eval_number(a, "x"));
  return EvalResult{f32_json(render_resolve::evaluate_curve(eval_points(a), x)), std::nullopt};
}

// Like evaluate_curve, but the caller must also supply the `default` that the hue evaluation
// takes.
Result<EvalResult> evaluate_hue_curve(const Value& a) {
  float x = static_cast<float>(eval_number(a, "x"));
  float d = static_cast<float>(eval_number(a, "default"));
  return EvalResult{f32_json(render_resolve::evaluate_hue_curve(eval_points(a), x, d)), std::nullopt};
}

// Each of the four curves is limited to 0 to 1 and may be left out; a missing one is passed on as
// nullopt, so the table builder chooses what stands for it.
Result<EvalResult> rgb_curves_lut(const Value& a) {
  auto lut = render_resolve::rgb_curves_lut(curve_arg(a, "master", 0, 1), curve_arg(a, "red", 0, 1),
                                            curve_arg(a, "green", 0, 1), curve_arg(a, "blue", 0, 1));
  return EvalResult{floats_json(lut), std::nullopt};
}

// These curves use the range -1 to 1, unlike the 0 to 1 of the RGB curves, so negative values are
// within bounds.
Result<EvalResult> hue_curves_lut(const Value& a) {
  auto lut = render_resolve::hue_curves_lut(curve_arg(a, "hueVsHue", -1, 1), curve_arg(a, "hueVsSat", -1, 1),
                                            curve_arg(a, "hueVsLuma", -1, 1));
  return EvalResult{floats_json(lut), std::nullopt};
}

Result<EvalResult> effect_shader_name_from_id(const Value& a) {
  auto name = render_resolve::effect_shader_name_from_id(eval_string(a, "id"));
  // An id without a shader name is a valid answer, printed as null.
  if (!name) return EvalResult{"null", std::nullopt};
  std::string out;
  json::Writer(out).str(*name);
  return EvalResult{out, std::nullopt};
}

// The four channels in 0-1, as floats.
Result<EvalResult> parse_css_color(const Value& a) {
  // Qualified because the unqualified name would refer to this function.
  const auto c = frame_render::parse_css_color(eval_string(a, "text"));
  std::string out;
  json::Writer w(out);
  w.open_array();
  for (float f : c) w.f32(f);
  w.close_array();
  return EvalResult{w.out(), std::nullopt};
}

// A function above stays out of reach until it is listed here under the name the caller uses.
constexpr EvalEntry kRenderFunctions[] = {
    {"parse_curve_points", parse_curve_points}, {"evaluate_curve", evaluate_curve},
    {"evaluate_hue_curve", evaluate_hue_curve}, {"rgb_curves_lut", rgb_curves_lut},
    {"hue_curves_lut", hue_curves_lut},         {"effect_shader_name_from_id", effect_shader_name_from_id},
    {"parse_css_color", parse_css_color},
};

}  // namespace

// The array is static, so the returned span does not dangle.
std::span<const EvalEntry> render_eval_functions() { return kRenderFunctions; }

}  // namespace cli
