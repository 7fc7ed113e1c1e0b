/*
 * Reads and writes an element's speed settings: a rate, an optional named curve and an optional
 * list of ramp points. The retime table reads its list through read_speed_ramp_points, which
 * applies the point table to each entry. The writers mirror the tables by hand, with keys in
 * ascending byte order.
 */
#include "project-model/retime.h"

#include "fields.h"

namespace project_model {
namespace {
using namespace detail;

// Fixes the array length at four and gives the table row a plain function to bind.
std::array<double, 4> ease(Node n, Ctx c) { return json::read_f64_array<4>(n, c); }

using SP = SpeedRampPoint;
constexpr Field<SP> kPointFields[] = {
    {"time", P::Required, F64<&SP::time>},
    {"speed", P::Required, F64<&SP::speed>},
    {"ease", P::Optional, &with<&SP::ease, ease>},
};
constexpr json::Record<SP> kPoint{"SpeedRampPoint", kPointFields};

using RC = RetimeConfig;
constexpr Field<RC> kRetimeFields[] = {
    {"rate", P::Required, F64<&RC::rate>},
    {"maintainPitch", P::Optional, B<&RC::maintainPitch>},
    {"speedCurve", P::Optional, S<&RC::speedCurve>},
    {"speedRamp", P::Optional, &with<&RC::speedRamp, read_speed_ramp_points>},
};
constexpr json::Record<RC> kRetime{"RetimeConfig", kRetimeFields};
}  // namespace

SpeedRampPoint read_speed_ramp_point(Node n, Ctx c) { return json::read_record(n, c, kPoint); }

std::vector<SpeedRampPoint> read_speed_ramp_points(Node n, Ctx c) {
  return json::read_list(n, c, read_speed_ramp_point);
}

// Null means no ramp, while an empty array gives a ramp that is set but has no points.
std::optional<std::vector<SpeedRampPoint>> deserialize_speed_ramp_points(Node n, Ctx c) {
  if (n.is_null()) return std::nullopt;
  return read_speed_ramp_points(n, c);
}

RetimeConfig read_retime(Node n, Ctx c) { return json::read_record(n, c, kRetime); }

void write_speed_ramp_point(json::Writer& w, const SpeedRampPoint& v) {
  w.open_object();
  // A point without easing gets no ease key.
  if (v.ease) {
    w.key("ease"_key).open_array();
    for (double x : *v.ease) w.f64(x);
    w.close_array();
  }
  w.key("speed"_key).f64(v.speed);
  w.key("time"_key).f64(v.time);
  w.close_object();
}

void write_retime(json::Writer& w, const RetimeConfig& v) {
  w.open_object();
  w.omit_if_none("maintainPitch"_key, v.maintainPitch, [](json::Writer& w, bool b) { w.boolean(b); });
  w.key("rate"_key).f64(v.rate);
  w.omit_if_none("speedCurve"_key, v.speedCurve,
                 [](json::Writer& w, const std::string& s) { w.str(s); });
  // A set but empty ramp is written as an empty array, so it stays distinct from an unset one.
  // Points go out in stored order and are not sorted by time.
  if (v.speedRamp) {
    w.key("speedRamp"_key).open_array();
    for (const auto& p : *v.speedRamp) write_speed_ramp_point(w, p);
    w.close_array();
  }
  w.close_object();
}

}  // namespace project_model
