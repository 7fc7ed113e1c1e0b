#pragma once
// JSON text parsing into an immutable Doc, and Node: the read-only view every reader takes.
//
// A Doc keeps object members in text order, repeated keys included, with the byte span of
// every value; a Node views either a Doc node or a Value node, so one reader serves parsed
// text (the fast road of every command) and values built in memory alike.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"

namespace json {

inline constexpr std::size_t npos = static_cast<std::size_t>(-1);

// Which occurrence of a repeated key counts, the key visit order, and whether errors carry a
// position, are fixed by the profile of the entry point that starts a read:
//   Value: byte order, last occurrence only, no position (documents, editor commands);
//   Args:  byte order (stable), a repeated declared key is "duplicate field", no position;
//   Text:  text order, a repeated declared key is "duplicate field", " at line L column C".
enum class Profile : std::uint8_t { Value, Args, Text };

// Direct or kept ("buffered copy"); see read.h for the three differences.
enum class Mode : std::uint8_t { Direct, Kept };

struct Ctx {
  Profile profile = Profile::Value;
  Mode mode = Mode::Direct;
  // Nesting of records and lists being read; bounded so that values built in memory (which no
  // parser bounded) cannot exhaust the stack.
  std::uint16_t depth = 0;
  // In the Text profile, a fault inside a kept copy is reported at the end of the union.
  std::size_t kept_end = npos;
};

namespace detail {

// kCanon: the value's text is exactly what the layer's compact writer gives for its content
// (no blanks, keys in ascending byte order without repeats, the writer's number and escape
// texts), so it can be copied out as it is.
enum : std::uint8_t { kPooled = 1, kPacked = 2, kCanon = 4 };

// One parsed value (24 bytes: documents hold hundreds of thousands). Strings: a = offset,
// n = length (into the text, or the pool when kPooled). Arrays: a = first index into items (or
// into bytes when kPacked), n = count. Objects: a = first index into members, n = count (text
// order, repeats included). Containers keep their end offset in u; a scalar's end is found again
// from the text when a message needs it. height: containers nested in the value, itself
// included (0 for a scalar), at most 0xffff.
struct DNode {
  std::uint32_t begin = 0;
  std::uint32_t a = 0, n = 0;
  Kind kind = Kind::Null;
  std::uint8_t flags = 0;
  std::uint16_t height = 0;
  union {
    std::uint64_t u;
    std::int64_t i;
    double f;
  };
  DNode() : u(0) {}
};
static_assert(sizeof(DNode) == 24);

// The longest string or key a document may hold: a key's length shares its word with the pooled
// flag, so longer ones are refused while parsing rather than misread.
inline constexpr std::size_t kMaxStringBytes = 0x7fffffffu;
constexpr bool string_length_fits(std::size_t n) { return n <= kMaxStringBytes; }

// One object member. The key is in the text at key_off unless kKeyPooled is set in key_len, when
// it is in the pool (it held escapes).
struct DMember {
  static constexpr std::uint32_t kKeyPooled = 0x80000000u;
  std::uint32_t key_off = 0, key_len = 0;
  std::uint32_t value = 0;
  std::uint32_t length() const { return key_len & ~kKeyPooled; }
  bool pooled() const { return key_len & kKeyPooled; }
};
static_assert(sizeof(DMember) == 12);

struct DocImpl {
  std::string text;
  std::string pool;   // decoded strings that held escapes
  std::string bytes;  // packed arrays of integers 0..255
  std::vector<DNode> nodes;
  std::vector<std::uint32_t> items;
  std::vector<DMember> members;

  std::string_view str(std::uint32_t off, std::uint32_t len, bool pooled) const {
    return std::string_view((pooled ? pool.data() : text.data()) + off, len);
  }
  std::string_view key(const DMember& m) const { return str(m.key_off, m.length(), m.pooled()); }
  // Just after the key's closing quote.
  std::size_t key_end(const DMember& m) const {
    if (!m.pooled()) return static_cast<std::size_t>(m.key_off) + m.length() + 1;
    return pooled_key_end(m);
  }
  std::size_t pooled_key_end(const DMember& m) const;  // back from the value, over ':' and blanks
  std::size_t end(const DNode& n) const;               // just after the value's last byte
};

// A parsed document's storage goes back to its thread when the Doc is gone, so that the next
// parse there (the next request) writes into memory already mapped instead of fresh pages.
struct Recycle {
  void operator()(DocImpl* d) const noexcept;
};

}  // namespace detail

// The shared null that default Nodes view.
inline const Value& null_value() {
  static const Value kNull;
  return kNull;
}

class Node {
 public:
  Node() : val_(&null_value()) {}  // a null value
  Node(const Value& v) : val_(&v) {}  // NOLINT: any Value can be read
  Node(const detail::DocImpl* doc, std::uint32_t idx, std::uint32_t sub = kNoSub)
      : doc_(doc), idx_(idx), sub_(sub) {}

  Kind kind() const;
  bool is_null() const { return kind() == Kind::Null; }
  bool is_number() const {
    Kind k = kind();
    return k == Kind::U64 || k == Kind::I64 || k == Kind::F64;
  }

  bool b() const;
  std::uint64_t u() const;
  std::int64_t i() const;
  double f() const;  // any number kind, converted to the nearest double
  std::string_view s() const;

  // Items of an array, members of an object (a Doc counts repeats).
  std::size_t size() const;
  Node operator[](std::size_t i) const;  // array items

  // Visits every member in stored order: text order with repeats for a Doc, byte order for a
  // Value. F(std::string_view key, Node value, std::size_t key_end).
  template <class F>
  void each_member(F&& f) const;

  // Visits members in the profile's order (see Profile). F as for each_member.
  template <class F>
  void members(Ctx ctx, F&& f) const;

  // The last occurrence of a key.
  std::optional<Node> find(std::string_view key) const;

  // A Value with the same content: last occurrence of a key wins, number kinds kept.
  Value copy() const;

  // Byte offsets of the value in its text: begin is the first byte, end is just after the
  // last. npos for Value nodes.
  std::size_t begin() const;
  std::size_t end() const;

  bool from_doc() const { return doc_ != nullptr; }
  const Value* value_ptr() const { return val_; }

  // A Doc node whose text is exactly the layer's compact writing of its content (see kCanon):
  // copying span() out writes the same bytes as writing the value.
  bool canonical() const {
    return doc_ && sub_ == kNoSub && (dn().flags & detail::kCanon);
  }
  // The value's bytes in its Doc's text (empty for Value nodes).
  std::string_view span() const;
  // Containers nested in a Doc node, itself included (0 for scalars and Value nodes).
  std::uint32_t height() const { return doc_ && sub_ == kNoSub ? dn().height : 0; }

 private:
  static constexpr std::uint32_t kNoSub = 0xffffffffu;
  const detail::DNode& dn() const { return doc_->nodes[idx_]; }

  const detail::DocImpl* doc_ = nullptr;
  const Value* val_ = nullptr;
  std::uint32_t idx_ = 0;
  std::uint32_t sub_ = kNoSub;  // index within a packed byte array
};

// An immutable parsed text. Moving a Doc keeps every Node taken from it valid.
class Doc {
 public:
  // Strict RFC 8259 text with only whitespace after the value; a leading BOM is refused.
  // An opening bracket that would be the max_depth-th open container fails with
  // "recursion limit exceeded". Errors carry " at line L column C".
  static Result<Doc> parse(std::string_view text, int max_depth = 128);
  static Result<Doc> parse(std::string&& text, int max_depth = 128);
  static Result<Doc> parse(const char* text, int max_depth = 128) {
    return parse(std::string_view(text), max_depth);
  }

  Node root() const { return Node(impl_.get(), 0); }
  std::string_view text() const { return impl_->text; }

  Doc(Doc&&) noexcept = default;
  Doc& operator=(Doc&&) noexcept = default;

 private:
  Doc() = default;
  static Result<Doc> run(Doc doc, int max_depth);
  std::unique_ptr<detail::DocImpl, detail::Recycle> impl_;
};

// Parse and copy: a plain text to a free Value (repeats: last wins). Errors carry the position.
Result<Value> parse_value(std::string_view text);

// " at line L column C" for the byte offset pos of text (see the layer's position rules).
std::string position_suffix(std::string_view text, std::size_t pos);

// ---------------------------------------------------------------------------------------------
// Inline definitions.

inline Kind Node::kind() const {
  if (doc_) {
    if (sub_ != kNoSub) return Kind::U64;
    return dn().kind;
  }
  return kind_of(*val_);
}

inline bool Node::b() const {
  if (doc_) return dn().u != 0;
  return val_->get_ref<const Value::boolean_t&>();
}

inline std::uint64_t Node::u() const {
  if (doc_) {
    if (sub_ != kNoSub) return static_cast<unsigned char>(doc_->bytes[dn().a + sub_]);
    return dn().u;
  }
  if (val_->is_number_unsigned()) return val_->get_ref<const Value::number_unsigned_t&>();
  return static_cast<std::uint64_t>(val_->get_ref<const Value::number_integer_t&>());
}

inline std::int64_t Node::i() const {
  if (doc_) return dn().i;
  if (val_->is_number_integer() && !val_->is_number_unsigned())
    return val_->get_ref<const Value::number_integer_t&>();
  return static_cast<std::int64_t>(val_->get_ref<const Value::number_unsigned_t&>());
}

inline double Node::f() const {
  switch (kind()) {
    case Kind::U64:
      return static_cast<double>(u());
    case Kind::I64:
      return static_cast<double>(i());
    default:
      if (doc_) return dn().f;
      return val_->get_ref<const Value::number_float_t&>();
  }
}

inline std::string_view Node::s() const {
  if (doc_) {
    const auto& d = dn();
    return doc_->str(d.a, d.n, d.flags & detail::kPooled);
  }
  return val_->get_ref<const Value::string_t&>();
}

inline std::size_t Node::size() const {
  if (doc_) return sub_ != kNoSub ? 0 : dn().n;
  if (val_->is_array() || val_->is_object()) return val_->size();
  return 0;
}

inline Node Node::operator[](std::size_t i) const {
  if (doc_) {
    const auto& d = dn();
    if (d.flags & detail::kPacked) return Node(doc_, idx_, static_cast<std::uint32_t>(i));
    return Node(doc_, doc_->items[d.a + i]);
  }
  return Node(val_->get_ref<const Value::array_t&>()[i]);
}

template <class F>
void Node::each_member(F&& f) const {
  if (doc_) {
    const auto& d = dn();
    const detail::DMember* m = doc_->members.data() + d.a;
    for (std::uint32_t k = 0; k < d.n; ++k) f(doc_->key(m[k]), Node(doc_, m[k].value), doc_->key_end(m[k]));
    return;
  }
  for (const auto& [key, value] : val_->get_ref<const Value::object_t&>()) {
    f(std::string_view(key), Node(value), npos);
  }
}

namespace detail {
// Member indices of a Doc object in byte order (stable); with last_only, repeats collapse to
// their last occurrence.
void sorted_members(const DocImpl& doc, const DNode& obj, bool last_only,
                    std::vector<std::uint32_t>& out);
}  // namespace detail

template <class F>
void Node::members(Ctx ctx, F&& f) const {
  if (!doc_ || ctx.profile == Profile::Text) {
    each_member(f);
    return;
  }
  std::vector<std::uint32_t> order;
  const auto& d = dn();
  detail::sorted_members(*doc_, d, ctx.profile == Profile::Value, order);
  for (std::uint32_t k : order) {
    const detail::DMember& m = doc_->members[d.a + k];
    f(doc_->key(m), Node(doc_, m.value), doc_->key_end(m));
  }
}

}  // namespace json
