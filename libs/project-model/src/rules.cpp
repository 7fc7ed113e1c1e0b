#include "project-model/rules.h"

#include <utility>

namespace project_model {

FreeMap read_free_map(Node n, Ctx c) {
  if (n.kind() != jsonio::Kind::Object) jsonio::fail_type(n, c, "a map");
  if (const Value* v = n.value_ptr()) return v->get_ref<const FreeMap&>();
  // Copying a free value cannot fail, so the visiting order does not matter: text order, with
  // a repeated key's later value replacing the earlier one (the last occurrence counts).
  FreeMap out;
  n.each_member([&](std::string_view key, Node value, std::size_t) {
    auto [it, fresh] = out.try_emplace(std::string(key), value.copy());
    if (!fresh) it->second = value.copy();
  });
  return out;
}

void write_free_map(jsonio::Writer& w, const FreeMap& m) {
  w.open_object();
  for (const auto& [k, v] : m) w.key(k).value(v);
  w.close_object();
}

void serialize_json_value_field(Value& obj, std::string_view key, const std::optional<Value>& v) {
  if (obj.is_null()) obj = Value::object();
  obj.get_ref<Value::object_t&>().insert_or_assign(std::string(key), v ? *v : Value(nullptr));
}

}  // namespace project_model
