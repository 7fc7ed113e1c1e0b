#include "project-model/rules.h"

#include <cstddef>
#include <utility>

#include "fields.h"

namespace project_model {

FreeMap read_free_map(Node n, Ctx c) {
  if (n.kind() != json::Kind::Object) json::fail_type(n, c, "a map");
  if (const Value* v = n.value_ptr()) return FreeMap(v->get_ref<const Value::object_t&>());
  // Text that the writer would give back byte for byte is kept as it is.
  if (n.canonical()) return FreeMap::from_text(n.span(), n.height());
  // Copying a free value cannot fail, so the visiting order does not matter: text order, with
  // a repeated key's later value replacing the earlier one (the last occurrence counts).
  Value::object_t out;
  n.each_member([&](std::string_view key, Node value, std::size_t) {
    auto [it, fresh] = out.try_emplace(std::string(key), value.copy());
    if (!fresh) it->second = value.copy();
  });
  return FreeMap(std::move(out));
}

void write_free_map(json::Writer& w, const FreeMap& m) {
  if (m.has_text() && w.style() == json::Style::Compact) {
    w.raw(m.text(), m.height());
    return;
  }
  w.open_object();
  for (const auto& [k, v] : m) w.key(k).value(v);
  w.close_object();
}

void serialize_json_value_field(Value& obj, std::string_view key, const std::optional<Value>& v) {
  if (obj.is_null()) obj = Value::object();
  obj.get_ref<Value::object_t&>().insert_or_assign(std::string(key), v ? *v : Value(nullptr));
}

namespace detail {
namespace {
// The length of the well-formed UTF-8 sequence at s[i], or 0 when there is none.
std::size_t utf8_sequence(const std::string& s, std::size_t i) {
  auto at = [&](std::size_t k) -> unsigned {
    return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0x100u;
  };
  auto cont = [](unsigned b, unsigned lo = 0x80, unsigned hi = 0xBF) { return b >= lo && b <= hi; };
  unsigned b = at(0);
  if (b < 0x80) return 1;
  if (b >= 0xC2 && b <= 0xDF) return cont(at(1)) ? 2 : 0;
  if (b >= 0xE0 && b <= 0xEF) {
    unsigned lo = b == 0xE0 ? 0xA0 : 0x80, hi = b == 0xED ? 0x9F : 0xBF;
    return cont(at(1), lo, hi) && cont(at(2)) ? 3 : 0;
  }
  if (b >= 0xF0 && b <= 0xF4) {
    unsigned lo = b == 0xF0 ? 0x90 : 0x80, hi = b == 0xF4 ? 0x8F : 0xBF;
    return cont(at(1), lo, hi) && cont(at(2)) && cont(at(3)) ? 4 : 0;
  }
  return 0;
}

}  // namespace

std::string repair_utf8(const std::string& s) {
  std::string out;
  out.reserve(s.size() + 16);
  for (std::size_t i = 0; i < s.size();) {
    std::size_t n = utf8_sequence(s, i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(s, i, n);
      i += n;
    }
  }
  return out;
}
}  // namespace detail

}  // namespace project_model
