#pragma once
// Record reading: value readers, words and tagged unions, and the record engine.
//
// Messages follow one catalogue:
//   "missing field `k`", "duplicate field `k`", "invalid type: D, expected E",
//   "invalid value: D, expected E", "invalid length N, expected E",
//   "unknown variant `w`, expected L".
// D describes the offending value (describe()), E names what was wanted.
//
// Kept mode ("buffered copy") differs from direct mode in exactly three ways:
//   1. a record array with surplus items: "invalid length N, expected K elements in sequence"
//      ("1 element in sequence") instead of "invalid length N, expected fewer elements in array";
//   2. a word written as a one-key map may hold {} instead of null;
//   3. a union tag may be an unsigned index i < N.
//
// A reader signals its first fault with fail(); the entry points read()/read_text() turn it
// into a Result. Nothing else escapes.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "json/parse.h"
#include "json/value.h"

namespace json {

namespace detail {
// The one exception type that carries a fault to an entry point.
struct Fault {
  std::string message;
  std::size_t at;  // byte offset for the Text profile's position, or npos
};
}  // namespace detail

// Nesting of records and lists read from values built in memory is bounded by this.
inline constexpr std::uint16_t kMaxReadDepth = 512;

[[noreturn]] void fail(std::string message, std::size_t at = npos);
// As fail(), but a fault inside a kept copy is placed at the end of its union (Text profile).
[[noreturn]] void fail(const Ctx& c, std::string message, std::size_t at);

// D: "null", "boolean `true`", "integer `-5`", "floating point `1.0`", "string \"…\"",
// "sequence", "map".
std::string describe(Node n);
// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string word_list(std::span<const std::string_view> words);

// Message builders; each places the fault by the layer's position rules.
[[noreturn]] void fail_type(Node n, const Ctx& c, std::string_view expected);
[[noreturn]] void fail_value(Node n, const Ctx& c, std::string_view expected);
[[noreturn]] void fail_missing(Node container, const Ctx& c, std::string_view key);
[[noreturn]] void fail_duplicate(const Ctx& c, std::string_view key, std::size_t key_end);
[[noreturn]] void fail_length(Node container, const Ctx& c, std::size_t n,
                              std::string_view expected);
[[noreturn]] void fail_unknown_variant(const Ctx& c, std::string_view word,
                                       std::span<const std::string_view> words, std::size_t at);
// The surplus-items fault of a record or fixed array with `fields` members.
[[noreturn]] void fail_surplus(Node container, const Ctx& c, std::size_t count,
                               std::size_t fields);

// Value readers. E texts: "a boolean", "a string", "i64", "i32", "f64", "f32", "u64" (or the
// given text, e.g. "usize"), "u32", "u8".
bool read_bool(Node n, Ctx c);
std::string read_string(Node n, Ctx c);
Value read_any(Node n, Ctx c);
std::int64_t read_i64(Node n, Ctx c);
std::int32_t read_i32(Node n, Ctx c);
double read_f64(Node n, Ctx c);
float read_f32(Node n, Ctx c);
std::uint64_t read_u64(Node n, Ctx c, std::string_view expected = "u64");
std::uint32_t read_u32(Node n, Ctx c);
std::uint8_t read_u8(Node n, Ctx c);

// A word (enumeration value): a string, or a one-key map whose value is null ({} when kept).
// Returns the word's position in words.
std::size_t read_word(Node n, Ctx c, std::span<const std::string_view> words);

// A union tag value: a string naming a kind; when kept, also an unsigned index.
std::size_t read_tag(Node n, Ctx c, std::span<const std::string_view> kinds);

// The head of an internally tagged union: the kind, where the kind's record items start (1 for
// the array form, whose first item is the tag), and the context to read the kind's record in
// (kept, with the union's end as the fault position for the Text profile).
struct UnionHead {
  std::size_t kind;
  std::size_t first_item;
  Ctx kept;
};
// expected: the union text, e.g. "internally tagged enum Background".
UnionHead read_union_head(Node n, Ctx c, std::string_view tag_key,
                          std::span<const std::string_view> kinds, std::string_view expected);

// The context for reading a kept copy of n.
Ctx kept(Ctx c, Node n);

// Lists and maps. item/value: R(Node, Ctx).
template <class F>
auto read_list(Node n, Ctx c, F&& item) -> std::vector<std::invoke_result_t<F&, Node, Ctx>>;
template <class F>
auto read_map(Node n, Ctx c, F&& value)
    -> std::map<std::string, std::invoke_result_t<F&, Node, Ctx>>;
// Exactly N numbers ("an array of length N").
template <std::size_t N>
std::array<double, N> read_f64_array(Node n, Ctx c);

// ---------------------------------------------------------------------------------------------
// The record engine.

enum class Presence : std::uint8_t {
  Required,   // absent: "missing field `k`"; null refused by the member's reader
  Defaulted,  // absent: keeps the in-class initialiser; may be left off the end of an array
  Optional,   // absent or null: none; may be left off the end of an array
  Nullable,   // absent or null: none; in an array it must be present (null allowed)
  // absent or null: none; a member of the object form alone: the array form has no item for it,
  // so a record that grows one still reads and refuses its arrays at the length it always had.
  ObjectOnly,
};

template <class T>
struct Field {
  std::string_view key;
  Presence presence;
  // Called for a present value; for Optional and Nullable members only when it is not null.
  void (*read)(T&, Node, Ctx);
};

inline constexpr std::size_t kMaxFields = 64;

// Whether a null value of a member reads as no value.
constexpr bool null_is_none(Presence p) {
  return p == Presence::Optional || p == Presence::Nullable || p == Presence::ObjectOnly;
}

namespace detail {
// Equality of short byte strings (keys, words) without a library call.
inline bool same_bytes(std::string_view a, std::string_view b) {
  const std::size_t n = a.size();
  if (n != b.size()) return false;
  const char* p = a.data();
  const char* q = b.data();
  if (n >= 8) {
    if (n > 16) return std::memcmp(p, q, n) == 0;
    std::uint64_t x1, y1, x2, y2;
    std::memcpy(&x1, p, 8);
    std::memcpy(&y1, q, 8);
    std::memcpy(&x2, p + n - 8, 8);
    std::memcpy(&y2, q + n - 8, 8);
    return ((x1 ^ y1) | (x2 ^ y2)) == 0;
  }
  if (n >= 4) {
    std::uint32_t x1, y1, x2, y2;
    std::memcpy(&x1, p, 4);
    std::memcpy(&y1, q, 4);
    std::memcpy(&x2, p + n - 4, 4);
    std::memcpy(&y2, q + n - 4, 4);
    return ((x1 ^ y1) | (x2 ^ y2)) == 0;
  }
  if (n == 0) return true;
  return p[0] == q[0] && p[n / 2] == q[n / 2] && p[n - 1] == q[n - 1];
}
}  // namespace detail

// A record's name (E is "struct " + name) and its fields in declaration order. Declare records
// as static constexpr objects: the key order is computed once, at compile time.
template <class T>
class Record {
 public:
  template <std::size_t N>
  constexpr Record(std::string_view record_name, const Field<T> (&f)[N])
      : Record(record_name, std::span<const Field<T>>(f, N)) {}
  constexpr Record(std::string_view record_name, std::span<const Field<T>> f)
      : name(record_name), fields(f) {
    if (fields.size() > kMaxFields) throw "a record has at most kMaxFields fields";
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].presence != Presence::ObjectOnly) ++positional;
      order[i] = static_cast<std::uint8_t>(i);
      std::size_t h = hash(fields[i].key) & (kSlots - 1);
      while (slots[h] != 0) h = (h + 1) & (kSlots - 1);
      slots[h] = static_cast<std::uint8_t>(i + 1);
    }
    // Insertion sort by key bytes; tables are small.
    for (std::size_t i = 1; i < fields.size(); ++i) {
      for (std::size_t j = i; j > 0 && less(fields[order[j]].key, fields[order[j - 1]].key); --j)
        std::swap(order[j], order[j - 1]);
    }
  }

  // The field with this key, or -1.
  constexpr int find(std::string_view key) const {
    std::size_t h = hash(key) & (kSlots - 1);
    for (;;) {
      std::uint8_t s = slots[h];
      if (s == 0) return -1;
      const std::string_view k = fields[s - 1].key;
      if (std::is_constant_evaluated() ? k == key : detail::same_bytes(k, key)) return s - 1;
      h = (h + 1) & (kSlots - 1);
    }
  }

  std::string_view name;
  std::span<const Field<T>> fields;
  std::array<std::uint8_t, kMaxFields> order{};  // field indices in ascending key order
  std::size_t positional = 0;                    // the members an array form holds

 private:
  static constexpr std::size_t kSlots = 2 * kMaxFields;  // a power of two, at most half full
  std::array<std::uint8_t, kSlots> slots{};              // field index + 1, or 0 when free

  // Byte order (string_view compares bytes as unsigned char).
  static constexpr bool less(std::string_view a, std::string_view b) { return a < b; }
  static constexpr std::size_t hash(std::string_view k) {
    std::size_t h = k.size() * 0x9E3779B1u;
    if (!k.empty()) {
      h ^= static_cast<unsigned char>(k[0]) * 31u;
      h ^= static_cast<unsigned char>(k[k.size() - 1]) * 131u;
      h ^= static_cast<unsigned char>(k[k.size() / 2]) * 7u;
    }
    return h ^ (h >> 7);
  }
};

// Counts one more level of nesting for a reader that recurses by hand (records and lists
// already do): past kMaxReadDepth levels it fails with "recursion limit exceeded".
void enter_nested(Ctx& c, Node n);

namespace detail {
std::string struct_expected(std::string_view name);                       // "struct R"
std::string struct_len_expected(std::string_view name, std::size_t n);    // "... with N elements"
// Storage for the nodes a record meets; only the slots of seen fields are ever constructed.
union NodeSlots {
  Node n[kMaxFields];
  NodeSlots() {}
};
static_assert(std::is_trivially_destructible_v<Node>);
}  // namespace detail

// Reads a record in object or array form (first_item: items before the record's own, such as a
// union's tag). Builds the record only on success.
template <class T>
T read_record(Node n, Ctx c, const Record<T>& r, std::size_t first_item = 0);
// The same, into a default-constructed record in its final place (a list's item, a union's
// member), so a large record is not moved there afterwards.
template <class T>
void read_record_into(T& out, Node n, Ctx c, const Record<T>& r, std::size_t first_item = 0);

// ---------------------------------------------------------------------------------------------
// Entry points.

// Runs a reader and turns its fault into an Error (message only; no position).
template <class F>
auto read(Node n, Ctx c, F&& reader) -> Result<std::invoke_result_t<F&, Node, Ctx>> {
  try {
    return reader(n, c);
  } catch (detail::Fault& f) {
    return Error{std::move(f.message)};
  }
}

// Parses text and reads it in the Text profile; every fault gets " at line L column C".
template <class F>
auto read_text(std::string_view text, F&& reader)
    -> Result<std::invoke_result_t<F&, Node, Ctx>> {
  auto doc = Doc::parse(text);
  if (!doc) return Error{doc.error()};
  try {
    return reader(doc->root(), Ctx{Profile::Text, Mode::Direct});
  } catch (detail::Fault& f) {
    if (f.at != npos) f.message += position_suffix(text, f.at);
    return Error{std::move(f.message)};
  }
}

// Runs any code that reads and returns its fault as an Error.
template <class F>
auto catch_fault(F&& body) -> Result<std::invoke_result_t<F&>> {
  try {
    return body();
  } catch (detail::Fault& f) {
    return Error{std::move(f.message)};
  }
}

// ---------------------------------------------------------------------------------------------
// Template definitions.

template <class F>
auto read_list(Node n, Ctx c, F&& item) -> std::vector<std::invoke_result_t<F&, Node, Ctx>> {
  if (n.kind() != Kind::Array) fail_type(n, c, "a sequence");
  Ctx inner = c;
  enter_nested(inner, n);
  std::vector<std::invoke_result_t<F&, Node, Ctx>> out;
  std::size_t count = n.size();
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) out.push_back(item(n[i], inner));
  return out;
}

// A list of records, each read in its place in the list: a large record is not moved there.
// Reads exactly as read_list(n, c, [&](Node v, Ctx i) { return read_record(v, i, r); }).
template <class T>
std::vector<T> read_record_list(Node n, Ctx c, const Record<T>& r) {
  if (n.kind() != Kind::Array) fail_type(n, c, "a sequence");
  Ctx inner = c;
  enter_nested(inner, n);
  const std::size_t count = n.size();
  std::vector<T> out(count);
  for (std::size_t i = 0; i < count; ++i) read_record_into(out[i], n[i], inner, r);
  return out;
}

template <class F>
auto read_map(Node n, Ctx c, F&& value)
    -> std::map<std::string, std::invoke_result_t<F&, Node, Ctx>> {
  if (n.kind() != Kind::Object) fail_type(n, c, "a map");
  Ctx inner = c;
  enter_nested(inner, n);
  std::map<std::string, std::invoke_result_t<F&, Node, Ctx>> out;
  // Text reads every occurrence in text order (the later wins); the other profiles only the
  // last occurrence of each key, in byte order. Reading in text order gives the same map
  // whenever every value reads, so the byte-order walk is only needed to name the right fault.
  auto text_order = [&] {
    n.each_member([&](std::string_view key, Node v, std::size_t) {
      out.insert_or_assign(std::string(key), value(v, inner));
    });
  };
  if (c.profile == Profile::Text || !n.from_doc()) {
    text_order();
    return out;
  }
  try {
    text_order();
    return out;
  } catch (detail::Fault&) {
    out.clear();
  }
  Ctx visit = c;
  visit.profile = Profile::Value;
  n.members(visit, [&](std::string_view key, Node v, std::size_t) {
    out.insert_or_assign(std::string(key), value(v, inner));
  });
  return out;
}

template <std::size_t N>
std::array<double, N> read_f64_array(Node n, Ctx c) {
  std::string expected = "an array of length " + std::to_string(N);
  if (n.kind() != Kind::Array) fail_type(n, c, expected);
  std::array<double, N> out{};
  std::size_t count = n.size();
  for (std::size_t i = 0; i < N; ++i) {
    if (i >= count) fail_length(n, c, count, expected);
    out[i] = read_f64(n[i], c);
  }
  if (count > N) fail_surplus(n, c, count, N);
  return out;
}

template <class T>
T read_record(Node n, Ctx c, const Record<T>& r, std::size_t first_item) {
  T out{};
  read_record_into(out, n, c, r, first_item);
  return out;
}

template <class T>
void read_record_into(T& out, Node n, Ctx c, const Record<T>& r, std::size_t first_item) {
  const std::size_t nf = r.fields.size();
  Kind k = n.kind();
  if (k == Kind::Object) {
    Ctx inner = c;
    enter_nested(inner, n);
    detail::NodeSlots slots;
    Node* slot = slots.n;
    std::array<std::uint8_t, kMaxFields> seen{};
    if (c.profile == Profile::Text) {
      // Text order: read each declared key as it comes; a second occurrence is refused.
      n.each_member([&](std::string_view key, Node v, std::size_t key_end) {
        int fi = r.find(key);
        if (fi < 0) return;
        if (seen[fi]) fail_duplicate(c, key, key_end);
        seen[fi] = 1;
        const Field<T>& f = r.fields[fi];
        if (null_is_none(f.presence) && v.is_null()) return;
        f.read(out, v, inner);
      });
    } else {
      // Byte order. Value: only the last occurrence exists. Args: the walk meets the first
      // occurrence, then the second, which is refused.
      const bool args = c.profile == Profile::Args;
      std::array<std::size_t, kMaxFields> dup_at{};
      n.each_member([&](std::string_view key, Node v, std::size_t key_end) {
        int fi = r.find(key);
        if (fi < 0) return;
        if (args) {
          if (seen[fi] == 0) {
            new (&slot[fi]) Node(v);
          } else if (seen[fi] == 1) {
            dup_at[fi] = key_end;
          }
        } else {
          new (&slot[fi]) Node(v);
        }
        if (seen[fi] < 2) ++seen[fi];
      });
      for (std::size_t oi = 0; oi < nf; ++oi) {
        std::size_t fi = r.order[oi];
        if (!seen[fi]) continue;
        const Field<T>& f = r.fields[fi];
        Node v = slot[fi];
        if (!(null_is_none(f.presence) && v.is_null())) f.read(out, v, inner);
        if (args && seen[fi] > 1) fail_duplicate(c, r.fields[fi].key, dup_at[fi]);
      }
    }
    for (std::size_t fi = 0; fi < nf; ++fi) {
      if (!seen[fi] && r.fields[fi].presence == Presence::Required)
        fail_missing(n, c, r.fields[fi].key);
    }
    return;
  }
  if (k == Kind::Array) {
    Ctx inner = c;
    enter_nested(inner, n);
    std::size_t total = n.size();
    std::size_t count = total > first_item ? total - first_item : 0;
    // The array's items are the positional members, in declaration order.
    const std::size_t np = r.positional;
    std::size_t pi = 0;
    for (std::size_t fi = 0; fi < nf; ++fi) {
      const Field<T>& f = r.fields[fi];
      if (f.presence == Presence::ObjectOnly) continue;
      const std::size_t at = pi++;
      if (at >= count) {
        if (f.presence == Presence::Required || f.presence == Presence::Nullable)
          fail_length(n, c, at, detail::struct_len_expected(r.name, np));
        continue;
      }
      Node v = n[first_item + at];
      if (null_is_none(f.presence) && v.is_null()) continue;
      f.read(out, v, inner);
    }
    if (count > np) fail_surplus(n, c, count, np);
    return;
  }
  fail_type(n, c, detail::struct_expected(r.name));
}

}  // namespace json
