/*
 * Turns a command's JSON payload into typed argument values, guided by the command's list of
 * specs. read_args calls read_arg for each spec, which finds the key, settles the absent and null
 * cases and leaves the conversion to read_value. Failures come back as error text naming the key
 * and the command, and the first one ends the reading.
 */
#include "desktop/args.h"

namespace desktop {
using json::Ctx;
using json::Kind;
using json::Node;

// The outer frame for read_arg's errors; the two texts below go in as `inner`. A missing key "id"
// of command "open" gives: invalid args `id` for command `open`: command open missing required key
// id.
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view inner) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " +
         std::string(inner);
}
std::string missing_key_text(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " missing required key " + std::string(key);
}
std::string bytes_payload_text(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " expected a value for key " + std::string(key) +
         " but the IPC call used a bytes payload";
}

namespace {
// Scalars and typed lists are converted here, while List, Map and Json hand back the node itself,
// so the command must check what is inside. A mismatch leaves through the json reader's failure
// path, which json::read in read_arg turns into a result.
ArgValue read_value(Node n, Ctx c, const ArgSpec& spec) {
  switch (spec.kind) {
    case ArgKind::Text:
      return json::read_string(n, c);
    case ArgKind::Bool:
      return json::read_bool(n, c);
    case ArgKind::F32:
      return json::read_f32(n, c);
    case ArgKind::I32:
      return json::read_i32(n, c);
    case ArgKind::U32:
      return json::read_u32(n, c);
    case ArgKind::U64:
      return json::read_u64(n, c);
    case ArgKind::Bytes:
      return json::read_list(n, c, json::read_u8);
    case ArgKind::TextList:
      return json::read_list(n, c, json::read_string);
    case ArgKind::List:
      if (n.kind() != Kind::Array) json::fail_type(n, c, "a sequence");
      return n;
    case ArgKind::Map:
      if (n.kind() != Kind::Object) json::fail_type(n, c, "a map");
      return n;
    case ArgKind::Json:
      return n;
    case ArgKind::Record:
      // A record with a reader is converted fully; without one the command receives the raw node.
      if (spec.reader) return spec.reader(n, c);
      // The record's owner is not built yet: only its outer form is checked here.
      if (n.kind() != Kind::Object && n.kind() != Kind::Array)
        json::fail_type(n, c, "struct " + std::string(spec.record));
      return n;
  }
  return std::monostate{};
}
}  // namespace

// The order of the checks matters: a bytes payload is refused even for an optional argument, and
// absence is settled before null.
json::Result<ArgValue> read_arg(const ArgsPayload& payload, std::string_view command,
                                  const ArgSpec& spec) {
  if (payload.is_bytes) return json::Error{invalid_args_text(spec.key, command, bytes_payload_text(command, spec.key))};
  std::optional<Node> v;
  // A root that is not an object has no keys, so it is treated like an object lacking this one: an
  // optional argument is empty, a required one an error.
  if (payload.root && payload.root->kind() == Kind::Object) v = payload.root->find(spec.key);
  if (!v) {
    if (spec.optional) return ArgValue{std::monostate{}};
    return json::Error{invalid_args_text(spec.key, command, missing_key_text(command, spec.key))};
  }
  // Null means "not given" for optional arguments only; for a required one it goes on to the
  // reader of its kind.
  if (spec.optional && v->is_null()) return ArgValue{std::monostate{}};
  auto r = json::read(*v, Ctx{json::Profile::Args, json::Mode::Direct},
                        [&](Node n, Ctx c) { return read_value(n, c, spec); });
  if (!r) return json::Error{invalid_args_text(spec.key, command, r.error())};
  return std::move(r).value();
}

// Values keep the order of the specs, and an optional argument that is absent still takes its
// place as monostate, so out[i] belongs to specs[i].
json::Result<std::vector<ArgValue>> read_args(const ArgsPayload& payload, std::string_view command,
                                                const std::vector<ArgSpec>& specs) {
  std::vector<ArgValue> out;
  out.reserve(specs.size());
  for (const auto& s : specs) {
    auto v = read_arg(payload, command, s);
    if (!v) return json::Error{v.error()};
    out.push_back(std::move(v).value());
  }
  return out;
}

}  // namespace desktop
