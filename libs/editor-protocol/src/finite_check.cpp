// The check that keeps NaN and infinities out of written commands: the writer turns them into
// null, which the reader refuses for a required number and reads as "no value" for an optional
// one, so a command holding one would fail late or silently lose a setting.

#include <cmath>
#include <optional>
#include <string>

#include "editor-protocol/io.h"

namespace editor_protocol {
namespace {

using Path = std::optional<std::string>;

// An empty result means the number is fine; a value is the path of the offender. Callers can
// therefore test and return in one if statement.
Path check(double x, std::string_view name) {
  if (std::isfinite(x)) return std::nullopt;
  return std::string(name);
}

// Walks the value depth first and stops at the first bad number. Only floats are tested, as
// integers, strings, booleans and null cannot be non-finite. For a style map whose key "a" holds
// [1.0, NaN], the result is "style.a[1]".
Path check_value(const json::Value& v, const std::string& path) {
  if (v.is_number_float()) {
    if (!std::isfinite(v.get_ref<const json::Value::number_float_t&>())) return path;
  } else if (v.is_array()) {
    const auto& items = v.get_ref<const json::Value::array_t&>();
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (Path p = check_value(items[i], path + "[" + std::to_string(i) + "]")) return p;
    }
  } else if (v.is_object()) {
    for (const auto& [k, item] : v.get_ref<const json::Value::object_t&>()) {
      if (Path p = check_value(item, path + "." + k)) return p;
    }
  }
  return std::nullopt;
}

// The key may itself be a longer path, as with "updates[0].params", and becomes the prefix of
// whatever is found.
Path check_map(const FreeMap& m, std::string_view key) {
  for (const auto& [k, v] : m) {
    if (Path p = check_value(v, std::string(key) + "." + k)) return p;
  }
  return std::nullopt;
}

Path check_ramp(const std::vector<SpeedRampPoint>& ramp) {
  for (std::size_t i = 0; i < ramp.size(); ++i) {
    std::string at = "speedRamp[" + std::to_string(i) + "]";
    if (!std::isfinite(ramp[i].time)) return at + ".time";
    if (!std::isfinite(ramp[i].speed)) return at + ".speed";
    if (ramp[i].ease) {
      // The bound is a literal, so it has to change together with the number of easing values in
      // SpeedRampPoint.
      for (std::size_t j = 0; j < 4; ++j) {
        if (!std::isfinite((*ramp[i].ease)[j])) return at + ".ease[" + std::to_string(j) + "]";
      }
    }
  }
  return std::nullopt;
}

// The path inside the payload of the first non-finite number.
struct PayloadCheck {
  Path operator()(const AddTextParams& p) const { return check_map(p.style, "style"); }
  Path operator()(const ChangeSpeedParams& p) const { return check(p.speed, "speed"); }
  Path operator()(const SetSpeedCurveParams& p) const {
    if (p.rate) {
      if (Path r = check(*p.rate, "rate")) return r;
    }
    if (p.speedRamp) return check_ramp(*p.speedRamp);
    return std::nullopt;
  }
  Path operator()(const FreezeFrameParams& p) const {
    if (Path r = check(p.sourceTimeSeconds, "sourceTimeSeconds")) return r;
    return check(p.holdDurationSeconds, "holdDurationSeconds");
  }
  Path operator()(const ApplyEffectParams& p) const { return check_map(p.params, "params"); }
  Path operator()(const AddKeyframeParams& p) const { return check(p.value, "value"); }
  // params is a map and goes through check_map, while transitions is a single free value and is
  // checked directly. Absent ones are skipped.
  Path operator()(const UpdateElementsParams& p) const {
    for (std::size_t i = 0; i < p.updates.size(); ++i) {
      const std::string at = "updates[" + std::to_string(i) + "]";
      if (p.updates[i].params) {
        if (Path r = check_map(*p.updates[i].params, at + ".params")) return r;
      }
      if (p.updates[i].transitions) {
        if (Path r = check_value(*p.updates[i].transitions, at + ".transitions")) return r;
      }
    }
    return std::nullopt;
  }
  Path operator()(const UpdateProjectSettingsParams& p) const {
    if (p.masterVolume) {
      if (Path r = check(*p.masterVolume, "masterVolume")) return r;
    }
    if (!p.background) return std::nullopt;
    // get_if gives null for the other background kinds, which then count as fine.
    if (const auto* blur = std::get_if<project_model::BackgroundBlur>(&p.background->kind)) {
      return check(blur->blurIntensity, "background.blurIntensity");
    }
    return std::nullopt;
  }
  // Calls back into find_non_finite for each command, so nested batches are covered as well. A bad
  // speed in the third command is reported as "payload.commands[2].payload.speed".
  Path operator()(const BatchParams& p) const {
    for (std::size_t i = 0; i < p.commands.size(); ++i) {
      if (Path r = find_non_finite(p.commands[i])) {
        return "commands[" + std::to_string(i) + "]." + *r;
      }
    }
    return std::nullopt;
  }
  // Every other record holds no floating-point number and no free value.
  template <class P>
  Path operator()(const P&) const {
    // Overload resolution prefers the exact non-template operators above and falls back to this
    // one. A record that gains a double or a free value therefore needs its own operator, or it
    // passes unchecked without any compile error.
    return std::nullopt;
  }
};

}  // namespace

// Visits the payload and adds the outermost path step, so the inner checks need not know where
// they sit in the command.
std::optional<std::string> find_non_finite(const EditorCommand& cmd) {
  if (Path p = std::visit(PayloadCheck{}, cmd.payload)) return "payload." + *p;
  return std::nullopt;
}

}  // namespace editor_protocol
