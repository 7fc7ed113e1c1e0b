#pragma once
// Retiming: a constant rate, pitch keeping, a named speed curve, and a speed ramp.

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "project-model/rules.h"

namespace project_model {

struct SpeedRampPoint {
  double time = 0;   // fraction of the element's length, 0 to 1
  double speed = 0;  // factor on top of the rate
  std::optional<std::array<double, 4>> ease;  // cubic Bézier x1, y1, x2, y2
  friend bool operator==(const SpeedRampPoint&, const SpeedRampPoint&) = default;
};

struct RetimeConfig {
  double rate = 1;
  std::optional<bool> maintainPitch;
  std::optional<std::string> speedCurve;
  std::optional<std::vector<SpeedRampPoint>> speedRamp;  // empty and absent kept apart
  friend bool operator==(const RetimeConfig&, const RetimeConfig&) = default;
};

// One point, in the mode of c (a surplus item says "3 elements in sequence" when kept and
// "fewer elements in array" when direct; likewise for `ease`).
SpeedRampPoint read_speed_ramp_point(Node n, Ctx c);
// A list of points in the mode of c. The value must be an array ("a sequence").
std::vector<SpeedRampPoint> read_speed_ramp_points(Node n, Ctx c);
// As read_speed_ramp_points, but null gives no list (a "speedRamp" value of a command payload).
std::optional<std::vector<SpeedRampPoint>> deserialize_speed_ramp_points(Node n, Ctx c);
// Read kept (only inside elements).
RetimeConfig read_retime(Node n, Ctx c);

void write_speed_ramp_point(json::Writer& w, const SpeedRampPoint& v);
void write_retime(json::Writer& w, const RetimeConfig& v);

}  // namespace project_model
