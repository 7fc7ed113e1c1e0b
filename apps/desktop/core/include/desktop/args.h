#pragma once
// Command argument glue: takes each argument out of the call's arguments object and reads it
// into its type, with the refusal texts the interface relies on. Every refusal reaches the page
// as "invalid args `{key}` for command `{command}`: {text}".

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "json/json.h"

namespace desktop {

enum class ArgKind : std::uint8_t {
  Text,      // a string
  Bool,      // a boolean
  F32,       // a 32-bit float (integers accepted)
  I32,       // signed 32-bit
  U32,       // unsigned 32-bit
  U64,       // unsigned 64-bit
  Bytes,     // an array of integers 0..255
  TextList,  // an array of strings
  List,      // an array of any values
  Map,       // an object of any values
  Json,      // any value
  Record,    // a named record (object or array form)
};

// Reads a record; signals its first fault with json::fail. Answers the typed record.
using RecordReader = std::shared_ptr<void> (*)(json::Node, json::Ctx);

struct ArgSpec {
  std::string_view key;
  ArgKind kind;
  bool optional = false;
  std::string_view record = {};   // Record: the record's name ("struct {name}")
  RecordReader reader = nullptr;  // Record: its reader; none while its owner is not built
};

// A read argument. Nodes stay valid for the call (its parsed text lives as long as the call).
using ArgValue = std::variant<std::monostate, std::string, bool, float, std::int32_t, std::uint32_t,
                              std::uint64_t, std::vector<std::uint8_t>, std::vector<std::string>,
                              json::Node, std::shared_ptr<void>>;

// The arguments of one call as they arrived.
struct ArgsPayload {
  bool is_bytes = false;
  std::optional<json::Node> root;  // the parsed object (or whatever value was sent)
};

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view inner);
std::string missing_key_text(std::string_view command, std::string_view key);
std::string bytes_payload_text(std::string_view command, std::string_view key);

// Reads one argument: the value, std::monostate for an optional argument that is absent or
// null, or the wrapped refusal.
json::Result<ArgValue> read_arg(const ArgsPayload& payload, std::string_view command,
                                  const ArgSpec& spec);

// Reads all arguments in order; the first refusal wins.
json::Result<std::vector<ArgValue>> read_args(const ArgsPayload& payload,
                                                std::string_view command,
                                                const std::vector<ArgSpec>& specs);

// Typed access to read arguments.
template <class T>
const T& arg(const std::vector<ArgValue>& args, std::size_t i) {
  return std::get<T>(args[i]);
}
template <class T>
std::optional<T> opt_arg(const std::vector<ArgValue>& args, std::size_t i) {
  if (std::holds_alternative<std::monostate>(args[i])) return std::nullopt;
  return std::get<T>(args[i]);
}
template <class R>
std::shared_ptr<R> record_arg(const std::vector<ArgValue>& args, std::size_t i) {
  if (!std::holds_alternative<std::shared_ptr<void>>(args[i])) return nullptr;
  return std::static_pointer_cast<R>(std::get<std::shared_ptr<void>>(args[i]));
}

}  // namespace desktop
