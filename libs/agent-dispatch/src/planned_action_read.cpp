// Reading a planned action back from the JSON form the interface was given, by the same field
// tables that write it.
#include <type_traits>

#include "agent-dispatch/planned_edits.h"
#include "editor-protocol/io.h"

namespace agent_dispatch {
namespace {
using json::Value;

// Besides the test, this gives the type inside the optional, which read_field needs to build a
// value before storing it.
template <class X>
struct is_optional_field : std::false_type {};
template <class X>
struct is_optional_field<std::optional<X>> : std::true_type {
  using inner = X;
};

// Each reader answers false when the value does not have the field's type.
bool read_value(const Value& v, std::string& out) {
  if (!v.is_string()) return false;
  out = v.get<std::string>();
  return true;
}
// A number with a fraction part, even 5.0, is not an integer here and is refused, while the reader
// for double takes integers too.
bool read_value(const Value& v, Ticks& out) {
  if (!v.is_number_integer()) return false;
  out = v.get<Ticks>();
  return true;
}
bool read_value(const Value& v, double& out) {
  if (!v.is_number()) return false;
  out = v.get<double>();
  return true;
}
bool read_value(const Value& v, std::uint32_t& out) {
  // The range is checked on the 64-bit value before it is narrowed, so 4294967296 is refused and
  // does not wrap to 0.
  if (!v.is_number_unsigned() || v.get<std::uint64_t>() > UINT32_MAX) return false;
  out = v.get<std::uint32_t>();
  return true;
}
bool read_value(const Value& v, bool& out) {
  if (!v.is_boolean()) return false;
  out = v.get<bool>();
  return true;
}
// emplace keeps an entry that is already there, so the map should come in empty.
bool read_value(const Value& v, ParamMap& out) {
  if (!v.is_object()) return false;
  for (const auto& [k, item] : v.items()) out.emplace(k, item);
  return true;
}
// The first word stands for enumerator value 0 and the second for 1, so reordering one of these
// enums would silently swap its meanings. Case matters, and any other word fails.
template <class E>
bool read_word(const Value& v, E& out, std::string_view first, std::string_view second) {
  if (!v.is_string()) return false;
  const auto& s = v.get_ref<const std::string&>();
  if (s == first) out = static_cast<E>(0);
  else if (s == second) out = static_cast<E>(1);
  else return false;
  return true;
}
bool read_value(const Value& v, FadeDirection& out) { return read_word(v, out, "in", "out"); }
bool read_value(const Value& v, FrameStepDirection& out) { return read_word(v, out, "prev", "next"); }
bool read_value(const Value& v, TrimSide& out) { return read_word(v, out, "start", "end"); }
// Each item needs both members, and extra ones are ignored. On failure the items read so far stay
// in out, which does no harm because read_kind then drops the whole action.
bool read_value(const Value& v, std::vector<ColorAdjustment>& out) {
  if (!v.is_array()) return false;
  for (const auto& item : v) {
    if (!item.is_object()) return false;
    ColorAdjustment a;
    auto ch = item.find("channel");
    auto val = item.find("value");
    if (ch == item.end() || val == item.end() || !read_value(*ch, a.channel) || !read_value(*val, a.value))
      return false;
    out.push_back(std::move(a));
  }
  return true;
}
// Shares read_speed_ramp_param with the tool parameters, so both accept the same point forms.
bool read_value(const Value& v, std::vector<SpeedRampPoint>& out) {
  auto points = read_speed_ramp_param(v);
  if (!points) return false;
  out = std::move(*points);
  return true;
}

// Returns the fault as text, or nullopt when the field was read or may be absent.
template <Rule R, class T, class M>
std::optional<std::string> read_field(const Value& obj, T& action, const FieldDef<R, T, M>& f) {
  M& target = action.*(f.member);
  auto it = obj.find(std::string(f.key));
  const bool absent = it == obj.end();
  if constexpr (is_optional_field<M>::value) {
    // Missing and null both leave the optional unset, so what the writer produces under Rule::Null
    // and under Rule::Omit reads back alike.
    if (absent || it->is_null()) return std::nullopt;
    typename is_optional_field<M>::inner v{};
    if (!read_value(*it, v)) return "bad " + std::string(f.key);
    target = std::move(v);
  } else {
    if (absent) {
      // The writer leaves out an empty value under this rule, so a missing key means the default
      // already in the action. Under the other rules it is a fault, such as "missing side".
      if constexpr (R == Rule::OmitEmpty) return std::nullopt;
      return "missing " + std::string(f.key);
    }
    if (!read_value(*it, target)) return "bad " + std::string(f.key);
  }
  return std::nullopt;
}

template <class T>
json::Result<PlannedAction> read_kind(const Value& obj) {
  if constexpr (std::is_same_v<T, EditorCommandAction>) {
    // Works on a copy because the input is const and "kind" has to go: the writer added it in
    // front of the command's own members.
    Value rest = obj;
    rest.erase("kind");
    auto cmd = editor_protocol::deserialize_editor_command(json::Node(rest));
    if (!cmd) return json::Error{cmd.error()};
    return PlannedAction{EditorCommandAction{std::move(*cmd)}};
  } else {
    T action{};
    std::optional<std::string> fault;
    // Once a fault is set the remaining fields are skipped, so the error names the first bad field
    // in table order.
    std::apply([&](const auto&... f) { ((fault ? void() : void(fault = read_field(obj, action, f))), ...); },
               T::fields());
    if (fault) return json::Error{"planned action " + std::string(T::kind) + ": " + *fault};
    return PlannedAction{std::move(action)};
  }
}

// Turns a kind known only at run time into a type: the fold compares the text with the kind of
// each alternative and reads the object as the first that matches. Once out is filled, the other
// alternatives are passed over.
template <std::size_t... I>
json::Result<PlannedAction> read_by_kind(std::string_view kind, const Value& obj, std::index_sequence<I...>) {
  std::optional<json::Result<PlannedAction>> out;
  ((!out && std::variant_alternative_t<I, PlannedAction>::kind == kind
        ? void(out.emplace(read_kind<std::variant_alternative_t<I, PlannedAction>>(obj)))
        : void()),
   ...);
  if (!out) return json::Error{"unknown planned action kind: " + std::string(kind)};
  return std::move(*out);
}

}  // namespace

// The object and its "kind" are checked here, so the readers below can rely on both.
json::Result<PlannedAction> deserialize_planned_action(const Value& v) {
  if (!v.is_object()) return json::Error{"a planned action is an object"};
  auto kind = v.find("kind");
  if (kind == v.end() || !kind->is_string()) return json::Error{"a planned action needs its kind"};
  // kPlannedActionKinds sets how many alternatives are tried. It has to equal the size of the
  // variant: a smaller number would leave the last kinds unknown, and a larger one would not
  // compile.
  return read_by_kind(kind->get_ref<const std::string&>(), v, std::make_index_sequence<kPlannedActionKinds>{});
}

}  // namespace agent_dispatch
