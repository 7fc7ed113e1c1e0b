#pragma once
// Colour adjustments and grades of one element: simple adjustments, lift/gamma/gain, colour
// wheels, hue and RGB curves, HSL secondary and the automatic grades.

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent-dispatch/dispatch.h"

namespace agent_dispatch {

// The call's amount from "value", "amount" and "intensity" (no percentage rule here).
double adjustment_amount(const ActionParams& p);
// param_number of the key, a magnitude above 3 read as a percentage.
std::optional<double> param_fraction(const ActionParams& p, std::string_view key);
// The first key holding a non-blank string or a non-empty array, copied.
std::optional<json::Value> first_points_param(const ActionParams& p, std::initializer_list<std::string_view> keys);
// A control without a grade of its own, mapped onto brightness, contrast or saturation.
std::vector<ColorAdjustment> approximate_color_adjustment(std::string_view control, double amount);
// A curve number in its shortest round-trip decimal form, without exponent or trailing ".0".
std::string curve_number(double v);

std::optional<HandlerOutcome> plan_color_grade(std::string_view name, const DispatchContext& c, const ActionParams& p);

}  // namespace agent_dispatch
