#pragma once
// Building blocks of the record tables: one reader per member, made from a member pointer and a
// value reader, so every table row is a constant function pointer.

#include <cstdint>
#include <string>

#include "json/fields.h"
#include "json/json.h"
#include "project-model/rules.h"

namespace project_model {
// Writers spell their keys "name"_key: quoted and checked when compiling.
using namespace json::literals;
}  // namespace project_model

namespace project_model::detail {

using json::Field;
using P = json::Presence;

using namespace json::fields;

template <auto M>
constexpr auto Map = &with<M, read_free_map>;

// The read context of everything below a union: kept, tag included.
inline Ctx as_kept(Ctx c, Node n) { return c.mode == json::Mode::Kept ? c : json::kept(c, n); }

// The text with every byte that starts no well-formed UTF-8 sequence replaced by U+FFFD.
std::string repair_utf8(const std::string& text);

// The Value of the text that text() writes with the model's writers. The writer passes string
// bytes through unchecked, so a string that code outside the readers filled with bytes that are
// not UTF-8 makes the text unparsable; then those bytes become U+FFFD rather than the whole value
// being lost. (Only then is the text written a second time; otherwise it moves into the parse.)
template <class F>
Value written_value(F&& text) {
  // Depth is bounded by what was read (or built), so the parse's limit is set far above it.
  constexpr int kDepth = 1 << 20;
  if (auto doc = json::Doc::parse(text(), kDepth)) return doc->root().copy();
  if (auto doc = json::Doc::parse(repair_utf8(text()), kDepth)) return doc->root().copy();
  return Value(nullptr);  // unreachable: the writer escapes everything else
}

}  // namespace project_model::detail
