/*
 * Writes planned actions as JSON and reads speed ramp points from tool parameters. For most kinds,
 * write_kind walks the field table of the action type, and write_field applies the rule that each
 * field carries for absent or empty values. Editor commands go to the editor protocol's writer
 * instead. The reader is strict: one bad point fails the whole list.
 */
#include "agent-dispatch/planned_action.h"

#include <type_traits>

#include "editor-protocol/io.h"

namespace agent_dispatch {
namespace {
using json::Writer;

// Lets write_field check at compile time that a field's rule fits its type.
template <class X>
struct is_optional : std::false_type {};
template <class X>
struct is_optional<std::optional<X>> : std::true_type {};

// The overload for the member's type picks its JSON form, so a field of a new type needs its own
// write_value.
void write_value(Writer& w, const std::string& v) { w.str(v); }
void write_value(Writer& w, Ticks v) { w.i64(v); }
void write_value(Writer& w, double v) { w.f64(v); }
void write_value(Writer& w, std::uint32_t v) { w.u64(v); }
void write_value(Writer& w, bool v) { w.boolean(v); }
void write_value(Writer& w, const ParamMap& m) {
  w.open_object();
  for (const auto& [k, v] : m) w.key(k).value(v);
  w.close_object();
}

// These words must stay the same as those passed to read_word where planned actions are read back,
// or a written action would be refused.
std::string_view word(FadeDirection d) { return d == FadeDirection::In ? "in" : "out"; }
std::string_view word(FrameStepDirection d) { return d == FrameStepDirection::Prev ? "prev" : "next"; }
std::string_view word(TrimSide s) { return s == TrimSide::Start ? "start" : "end"; }
void write_value(Writer& w, FadeDirection d) { w.str(word(d)); }
void write_value(Writer& w, FrameStepDirection d) { w.str(word(d)); }
void write_value(Writer& w, TrimSide s) { w.str(word(s)); }

void write_value(Writer& w, const std::vector<ColorAdjustment>& items) {
  w.open_array();
  for (const auto& a : items) w.open_object().key("channel").str(a.channel).key("value").f64(a.value).close_object();
  w.close_array();
}

// For an unset optional, Rule::Null writes the key with null and Rule::Omit writes nothing.
// Rule::OmitEmpty leaves out an empty value, and under any other rule the key is written even when
// the value is empty.
template <Rule R, class T, class M>
void write_field(Writer& w, const T& action, const FieldDef<R, T, M>& f) {
  const M& v = action.*(f.member);
  if constexpr (R == Rule::Null || R == Rule::Omit) {
    static_assert(is_optional<M>::value, "only an optional field may be absent");
    if (!v) {
      if constexpr (R == Rule::Null) w.key(f.key).null();
      return;
    }
    // This writer is handed the key and the optional itself, so the key must not be written
    // beforehand.
    if constexpr (std::is_same_v<M, std::optional<std::vector<SpeedRampPoint>>>) {
      // One writer of ramp points for planned actions and editor commands alike.
      editor_protocol::serialize_speed_ramp_points(w, f.key, v);
    } else {
      w.key(f.key);
      write_value(w, *v);
    }
  } else {
    static_assert(!is_optional<M>::value, "an optional field needs its absent rule");
    if constexpr (R == Rule::OmitEmpty) {
      if (v.empty()) return;
    }
    w.key(f.key);
    write_value(w, v);
  }
}

// "kind" comes first, then the fields in table order, because the fold over the comma operator
// runs from left to right.
template <class T>
void write_kind(Writer& w, const T& action) {
  w.open_object().key("kind").str(T::kind);
  std::apply([&](const auto&... f) { (write_field(w, action, f), ...); }, T::fields());
  w.close_object();
}

// Chosen over the template for editor commands. The command writer opens the object itself, so
// "kind" is handed in as its leading member.
void write_kind(Writer& w, const EditorCommandAction& action) {
  const editor_protocol::LeadingMember lead{"kind", EditorCommandAction::kind};
  editor_protocol::write_editor_command(w, action.command, &lead);
}

// Reading ramp points from a tool parameter; nullopt for the first item that does not read.
std::optional<double> number_of(const json::Value& v) {
  if (!v.is_number()) return std::nullopt;
  return v.get<double>();
}

// Absent (no ease), an array of exactly four numbers, or a failure.
bool read_ease(const json::Value* v, std::optional<std::array<double, 4>>& ease) {
  // The four numbers are collected in a local array first, so a failure leaves ease untouched. An
  // explicit null counts as absent.
  if (!v || v->is_null()) return true;
  if (!v->is_array() || v->size() != 4) return false;
  std::array<double, 4> e{};
  for (std::size_t i = 0; i < 4; ++i) {
    auto x = number_of((*v)[i]);
    if (!x) return false;
    e[i] = *x;
  }
  ease = e;
  return true;
}

// Takes an object or a short array: {"time": 1, "speed": 2} and [1, 2] give the same point. Time
// and speed are required, and numbers given as text are refused. Other keys of an object are
// ignored.
std::optional<SpeedRampPoint> read_point(const json::Value& item) {
  const json::Value *time = nullptr, *speed = nullptr, *ease = nullptr;
  if (item.is_object()) {
    auto get = [&](const char* k) -> const json::Value* {
      auto it = item.find(k);
      return it == item.end() ? nullptr : &*it;
    };
    time = get("time");
    speed = get("speed");
    ease = get("ease");
  } else if (item.is_array()) {
    // A fourth item makes the point unreadable instead of being dropped.
    if (item.size() > 3) return std::nullopt;
    if (item.size() > 0) time = &item[0];
    if (item.size() > 1) speed = &item[1];
    if (item.size() > 2) ease = &item[2];
  } else {
    return std::nullopt;
  }
  if (!time || !speed) return std::nullopt;
  auto t = number_of(*time), s = number_of(*speed);
  if (!t || !s) return std::nullopt;
  SpeedRampPoint p;
  p.time = *t;
  p.speed = *s;
  if (!read_ease(ease, p.ease)) return std::nullopt;
  return p;
}

}  // namespace

std::string_view kind_name(const PlannedAction& a) {
  return std::visit([](const auto& k) { return std::decay_t<decltype(k)>::kind; }, a);
}

void serialize_planned_action(Writer& w, const PlannedAction& a) {
  std::visit([&](const auto& k) { write_kind(w, k); }, a);
}

void serialize_planned_action(std::string& out, const PlannedAction& a) {
  Writer w(out);
  serialize_planned_action(w, a);
}

// Writes a key as well as a value, so the writer must be inside an open object.
void serialize_color_adjustments(Writer& w, const std::vector<ColorAdjustment>& items) {
  w.key("color_adjustments");
  write_value(w, items);
}
void serialize_fade_direction(Writer& w, FadeDirection d) { w.key("direction").str(word(d)); }
void serialize_step_direction(Writer& w, FrameStepDirection d) { w.key("direction").str(word(d)); }
void serialize_trim_side(Writer& w, TrimSide s) { w.key("side").str(word(s)); }

// An empty array gives an empty list, which is different from nullopt for a failure. Points keep
// the order they came in; nothing is sorted or checked for range.
std::optional<std::vector<SpeedRampPoint>> read_speed_ramp_param(const json::Value& v) {
  if (!v.is_array()) return std::nullopt;
  std::vector<SpeedRampPoint> out;
  out.reserve(v.size());
  for (const auto& item : v) {
    auto p = read_point(item);
    if (!p) return std::nullopt;
    out.push_back(std::move(*p));
  }
  return out;
}

}  // namespace agent_dispatch
