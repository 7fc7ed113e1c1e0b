/*
 * Turns adjust_* actions and auto_white_balance into colour grades, automatic grades or simple
 * adjustments for one element. plan_color_grade resolves the element, reads a general amount and
 * scales it to a fraction, then lets the control name after "adjust_" choose a builder for the
 * parameter map. Controls without a grade of their own become an AdjustColor, with an
 * approximation in brightness, contrast or saturation where one is defined.
 */
#include "agent-dispatch/handlers/color_grade.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "agent-dispatch/handlers/param_lookup.h"
#include "base/text.h"

namespace agent_dispatch {
namespace {

// NaN comes out as hi, because std::min keeps its first argument when the comparison is false.
double clamp(double x, double lo, double hi) { return std::max(lo, std::min(hi, x)); }

// A magnitude above 3 is a percentage.
double from_percent(double v) { return std::fabs(v) > 3 ? v / 100.0 : v; }

bool one_of(std::string_view s, std::initializer_list<std::string_view> words) {
  return std::find(words.begin(), words.end(), s) != words.end();
}

HandlerOutcome grade(std::string element, const char* type, ParamMap params) {
  return HandlerOutcome::planned(ApplyColorGrade{std::move(element), type, std::move(params)});
}

ParamMap lift_gamma_gain(const ActionParams& p) {
  ParamMap g;
  g["lift"] = clamp(param_fraction(p, "lift").value_or(0), -1, 1);
  // A power of two makes 0 neutral and the ends symmetrical: -1 gives 0.5, 0 gives 1 and 1 gives
  // 2.
  g["gamma"] = std::pow(2.0, clamp(param_fraction(p, "gamma").value_or(0), -1, 1));
  // A factor around 1, from 0 to 2: a gain of -25 reads as -0.25 and gives 0.75.
  g["gain"] = 1 + clamp(param_fraction(p, "gain").value_or(0), -1, 1);
  // Channel keys are written only when given, and unlike the master values they are not clamped.
  for (const char* key : {"liftR", "liftG", "liftB"}) {
    if (auto v = param_fraction(p, key)) g[key] = *v;
  }
  for (const char* key : {"gammaR", "gammaG", "gammaB", "gainR", "gainG", "gainB"}) {
    // Channel gamma is linear, not a power of two as above: gammaR 50 gives 1.5.
    if (auto v = param_fraction(p, key)) g[key] = 1 + *v;
  }
  return g;
}

ParamMap color_wheels(const ActionParams& p, double amount) {
  ParamMap g;
  g["lift"] = 0.5 * clamp(param_fraction(p, "shadows").value_or(0), -1, 1);
  // The midtones take the general amount when they are not given; shadows and highlights stay
  // neutral. An amount of 0.15 gives a gamma of about 1.11.
  g["gamma"] = std::pow(2.0, clamp(param_fraction(p, "midtones").value_or(amount), -1, 1));
  g["gain"] = 1 + 0.5 * clamp(param_fraction(p, "highlights").value_or(0), -1, 1);
  return g;
}

ParamMap hue_curve(const ActionParams& p, std::string_view control, double amount) {
  // Whatever is not one of the first two counts as luma, so the caller must admit only the three
  // curve names.
  const char* key = control == "hue_vs_hue" ? "hueVsHue" : control == "hue_vs_sat" ? "hueVsSat" : "hueVsLuma";
  ParamMap g;
  if (auto points = first_points_param(p, {key, "points", "curve"})) {
    g[key] = std::move(*points);
  } else {
    const std::string v = curve_number(clamp(amount, -1, 1));
    // Without points, a flat curve at the amount, written as x,y pairs: 0.25 gives
    // "0,0.25,0.5,0.25,1,0.25".
    g[key] = "0," + v + ",0.5," + v + ",1," + v;
  }
  return g;
}

ParamMap rgb_curves(const ActionParams& p, double amount) {
  ParamMap g;
  if (auto master = first_points_param(p, {"master", "points", "curve"})) {
    g["master"] = std::move(*master);
  } else {
    // A positive amount lowers the quarter point and raises the three-quarter point, which adds
    // contrast: amount 1 puts them at about 0.1 and 0.9. The limit of 0.2 keeps both points inside
    // the curve and in order.
    const double t = clamp(amount * 0.15, -0.2, 0.2);
    g["master"] = "0,0,0.25," + curve_number(0.25 - t) + ",0.75," + curve_number(0.75 + t) + ",1,1";
  }
  if (auto v = first_points_param(p, {"red", "redPoints"})) g["red"] = std::move(*v);
  if (auto v = first_points_param(p, {"green", "greenPoints"})) g["green"] = std::move(*v);
  if (auto v = first_points_param(p, {"blue", "bluePoints"})) g["blue"] = std::move(*v);
  // The same parameter may also have supplied the amount, through adjustment_amount.
  if (auto v = param_fraction(p, "intensity")) g["intensity"] = clamp(*v, 0, 1);
  return g;
}

ParamMap hsl_secondary(const ActionParams& p, double amount) {
  const double hue = param_number(param(p, "hue")).value_or(0);
  // Up to 1 in magnitude, hue is a fraction of half a turn, so 0.5 is 90 degrees; above that it is
  // already degrees. The percentage rule is avoided because it would make 30 degrees 0.3.
  const double h = std::fabs(hue) > 1 ? hue : hue * 180;
  const double saturation = param_fraction(p, "saturation").value_or(amount);
  double lum = 1;
  if (auto l = param_fraction(p, "luminance")) lum = 1 + *l;
  else if (auto l2 = param_fraction(p, "lightness")) lum = 1 + *l2;
  ParamMap g;
  g["hueWidth"] = 360.0;
  g["hueShift"] = clamp(h, -180, 180);
  g["satScale"] = clamp(1 + saturation, 0, 3);
  g["lumScale"] = clamp(lum, 0, 3);
  return g;
}

}  // namespace

double adjustment_amount(const ActionParams& p) {
  if (const json::Value* v = param(p, "value")) {
    if (v->is_number()) return v->get<double>();
    // A non-blank string settles the amount even when it is not a number: it then yields 0.15 and
    // "amount" is not consulted. A blank string or another JSON type falls through to the keys
    // below.
    if (v->is_string() && !base::trim_white_space(v->get_ref<const std::string&>()).empty()) {
      auto n = param_number(v);
      return n && std::isfinite(*n) ? *n : 0.15;
    }
  }
  if (auto n = param_number(param(p, "amount"))) return *n;
  if (auto n = param_number(param(p, "intensity"))) return *n;
  return has_other_params(p) ? 0.15 : 0;
}

std::optional<double> param_fraction(const ActionParams& p, std::string_view key) {
  auto v = param_number(param(p, key));
  if (!v) return std::nullopt;
  return from_percent(*v);
}

std::optional<json::Value> first_points_param(const ActionParams& p, std::initializer_list<std::string_view> keys) {
  for (auto k : keys) {
    const json::Value* v = param(p, k);
    if (!v) continue;
    // Returned as it stands, without checking the points. Blank strings and empty arrays are
    // passed over in favour of the next key.
    if (v->is_string() && !base::trim_white_space(v->get_ref<const std::string&>()).empty()) return *v;
    if (v->is_array() && !v->empty()) return *v;
  }
  return std::nullopt;
}

std::vector<ColorAdjustment> approximate_color_adjustment(std::string_view control, double amount) {
  if (one_of(control, {"hue", "tint", "temperature", "vibrance"})) return {{"saturation", amount * 0.4}};
  if (one_of(control, {"gamma", "clarity", "sharpness"})) return {{"contrast", amount * 0.35}};
  if (control == "highlights") return {{"brightness", amount * 0.5}};
  if (control == "shadows") return {{"brightness", amount * -0.5}};
  // No approximation exists for this control; the caller still plans the adjustment, with an empty
  // list.
  return {};
}

std::string curve_number(double v) {
  char buf[400];
  // Fixed format keeps exponents out, and to_chars ignores the locale, so a decimal comma cannot
  // split a number in the comma-separated list. Even the longest double in this form needs fewer
  // than 400 characters.
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

std::optional<HandlerOutcome> plan_color_grade(std::string_view name, const DispatchContext& c, const ActionParams& p) {
  if (name != "auto_white_balance" && !starts_with(name, "adjust_")) return std::nullopt;
  auto id = element_id_param(p, c.selected_element_id);
  if (!id) return no_element_selected();
  // Settled before the prefix is cut off, as this is the one accepted name without it.
  if (name == "auto_white_balance")
    return HandlerOutcome::planned(AutoColorGrade{std::move(*id), "auto_white_balance", std::nullopt});
  const std::string_view control = name.substr(std::string_view("adjust_").size());
  const double amount = from_percent(adjustment_amount(p));

  if (control == "lift_gamma_gain") return grade(std::move(*id), "lift-gamma-gain", lift_gamma_gain(p));
  if (control == "color_wheels") return grade(std::move(*id), "lift-gamma-gain", color_wheels(p, amount));
  if (one_of(control, {"hue_vs_hue", "hue_vs_sat", "hue_vs_luma"}))
    return grade(std::move(*id), "hue-curves", hue_curve(p, control, amount));
  if (control == "curves_rgb") return grade(std::move(*id), "curves-rgb", rgb_curves(p, amount));
  if (control == "hsl_master") return grade(std::move(*id), "hsl-secondary", hsl_secondary(p, amount));
  if (control == "auto_levels") return HandlerOutcome::planned(AutoColorGrade{std::move(*id), "auto_levels", std::nullopt});
  // Refused by name, or these would fall through to the generic adjustment below and be planned
  // with no effect listed.
  if (control == "sat_vs_sat" || control == "luma_vs_sat")
    return HandlerOutcome::unsupported("adjust_" + std::string(control) +
                                       " is not implemented: no renderer shader exists for this curve domain");

  AdjustColor a;
  a.element_id = std::move(*id);
  a.adjustment = std::string(control);
  a.value = amount;
  a.persist_metadata = true;
  if (one_of(control, {"contrast", "brightness", "saturation"})) {
    a.color_adjustments = {{std::string(control), amount}};
    // These three are expressed exactly by the adjustment itself; the other controls keep the flag
    // set.
    a.persist_metadata = false;
  } else if (control == "exposure") {
    a.color_adjustments = {{"brightness", amount * 0.35}};
  } else {
    a.color_adjustments = approximate_color_adjustment(control, amount);
  }
  return HandlerOutcome::planned(std::move(a));
}

}  // namespace agent_dispatch
