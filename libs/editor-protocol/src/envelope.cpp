// The command envelope: object form {"type","payload"} and array form [kind, payload], the
// per-kind dispatch, batches, and the writer.

#include <array>
#include <optional>
#include <utility>

#include "editor-protocol/io.h"
#include "payload_io.h"

namespace editor_protocol {
namespace detail {
namespace {

constexpr std::string_view kCommandExpected = "adjacently tagged enum EditorCommand";

using PayloadReader = Payload (*)(Node, Ctx);

template <std::size_t I>
Payload read_alternative(Node n, Ctx c) {
  std::variant_alternative_t<I, Payload> p;
  read_params(n, c, p);
  return Payload(std::in_place_index<I>, std::move(p));
}

template <std::size_t... I>
constexpr std::array<PayloadReader, sizeof...(I)> make_readers(std::index_sequence<I...>) {
  return {&read_alternative<I>...};
}

// Indexed by kind, like the kind table.
constexpr auto kPayloadReaders = make_readers(std::make_index_sequence<kCommandKindCount>{});

EditorCommand make(std::size_t kind, Payload&& payload) {
  return EditorCommand{static_cast<CommandKind>(kind), std::move(payload)};
}

// {"type": kind, "payload": record}. The payload sorts before the type, so it is held until the
// kind is known and then read kept, with everything inside it.
EditorCommand read_object_form(Node n, Ctx c) {
  Ctx inner = c;
  json::enter_nested(inner, n);
  std::optional<Node> type, payload;
  n.each_member([&](std::string_view key, Node v, std::size_t key_end) {
    std::optional<Node>* slot = key == "type" ? &type : key == "payload" ? &payload : nullptr;
    if (!slot) return;
    // Parsed text keeps repeated keys: the Value profile takes the last, the others refuse it.
    if (*slot && c.profile != json::Profile::Value) json::fail_duplicate(c, key, key_end);
    *slot = v;
  });
  if (!type) json::fail_missing(n, c, "type");
  std::size_t kind = json::read_word(*type, inner, kCommandKindTexts);
  if (!payload) json::fail_missing(n, c, "payload");
  return make(kind, kPayloadReaders[kind](*payload, json::kept(inner, n)));
}

// [kind, record]: the payload is read in the command's own mode; the length is judged last.
EditorCommand read_array_form(Node n, Ctx c) {
  Ctx inner = c;
  json::enter_nested(inner, n);
  std::size_t count = n.size();
  if (count == 0) json::fail_length(n, c, 0, kCommandExpected);
  std::size_t kind = json::read_tag(n[0], inner, kCommandKindTexts);
  if (count == 1) json::fail_length(n, c, 1, kCommandExpected);
  EditorCommand cmd = make(kind, kPayloadReaders[kind](n[1], inner));
  if (count > 2) json::fail_surplus(n, c, count, 2);
  return cmd;
}

constexpr json::Field<BatchParams> kBatchFields[] = {
    {"commands", Presence::Required,
     [](BatchParams& r, Node n, Ctx c) { r.commands = read_editor_command_list(n, c); }},
};
constexpr json::Record<BatchParams> kBatch{"BatchParams", kBatchFields};

}  // namespace

void read_params(Node n, Ctx c, BatchParams& out) { out = json::read_record(n, c, kBatch); }

void write_params(Writer& w, const BatchParams& p) {
  w.open_object().key("commands").open_array();
  for (const EditorCommand& cmd : p.commands) write_editor_command(w, cmd);
  w.close_array().close_object();
}

}  // namespace detail

EditorCommand read_editor_command(json::Node n, json::Ctx c) {
  switch (n.kind()) {
    case json::Kind::Object:
      return detail::read_object_form(n, c);
    case json::Kind::Array:
      return detail::read_array_form(n, c);
    default:
      json::fail_type(n, c, detail::kCommandExpected);
  }
}

std::vector<EditorCommand> read_editor_command_list(json::Node n, json::Ctx c) {
  return json::read_list(n, c, read_editor_command);
}

json::Result<EditorCommand> deserialize_editor_command(json::Node n) {
  return json::read(n, json::Ctx{}, read_editor_command);
}

json::Result<std::vector<EditorCommand>> deserialize_editor_command_list(json::Node n) {
  return json::read(n, json::Ctx{}, read_editor_command_list);
}

void write_editor_command(json::Writer& w, const EditorCommand& cmd, const LeadingMember* lead) {
  w.open_object();
  if (lead) w.key(lead->key).str(lead->value);
  w.key("type").str(kCommandKindTexts[cmd.payload.index()]);
  w.key("payload");
  std::visit([&w](const auto& p) { detail::write_params(w, p); }, cmd.payload);
  w.close_object();
}

void serialize_editor_command(std::string& out, const EditorCommand& cmd) {
  json::Writer w(out);
  write_editor_command(w, cmd);
}

void serialize_editor_command(std::string& out, const EditorCommand& cmd, LeadingMember lead) {
  json::Writer w(out);
  write_editor_command(w, cmd, &lead);
}

std::string to_text(const EditorCommand& cmd) {
  std::string out;
  serialize_editor_command(out, cmd);
  return out;
}

}  // namespace editor_protocol
