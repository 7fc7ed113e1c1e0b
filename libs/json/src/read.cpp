/*
 * Turns parsed JSON nodes into typed C++ values, or stops by throwing a Fault that holds a message
 * and a byte position. The scalar readers switch on the node's kind, check the range, then either
 * convert or call a fail helper, which words the message through describe or word_list and ends in
 * one of the two fail overloads. Ctx travels mostly by value, so a change made for a nested read
 * does not leak back to the caller. For a tagged union, read_union_head runs first and returns the
 * Ctx for the remaining fields; under it, failures are placed at the end of the union, not at the
 * faulty value.
 */
#include "json/read.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "json/write.h"

namespace json {

namespace {

bool is_scalar(Kind k) { return k != Kind::Array && k != Kind::Object; }

// Scalars are placed just after their last byte, containers at their opening bracket.
std::size_t value_pos(Node n) { return is_scalar(n.kind()) ? n.end() : n.begin(); }

const char kHex[] = "0123456789abcdef";

// Bytes that are neither quotes, backslashes nor control characters are copied unchanged, so
// multi-byte UTF-8 text stays intact in the message.
void append_desc_escaped(std::string& out, std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* e = p + s.size();
  auto hex = [&](unsigned cp) {
    out += "\\u{";
    char buf[8];
    int n = 0;
    do {
      buf[n++] = kHex[cp & 15];
      cp >>= 4;
    } while (cp);
    while (n) out.push_back(buf[--n]);
    out.push_back('}');
  };
  while (p < e) {
    unsigned char c = *p;
    switch (c) {
      // Each `continue` here goes on with the while loop; only the default case leaves the switch
      // and reaches the tests below.
      case '"': out += "\\\""; ++p; continue;
      case '\\': out += "\\\\"; ++p; continue;
      case '\n': out += "\\n"; ++p; continue;
      case '\r': out += "\\r"; ++p; continue;
      case '\t': out += "\\t"; ++p; continue;
      case '\0': out += "\\0"; ++p; continue;
      default: break;
    }
    if (c < 0x20 || c == 0x7F) {
      hex(c);
      ++p;
      continue;
    }
    // U+0080..U+009F (C2 80..C2 9F) are control characters too.
    if (c == 0xC2 && p + 1 < e && p[1] >= 0x80 && p[1] <= 0x9F) {
      hex(p[1]);
      p += 2;
      continue;
    }
    out.push_back(static_cast<char>(c));
    ++p;
  }
}

}  // namespace

void fail(std::string message, std::size_t at) { throw detail::Fault{std::move(message), at}; }

// Once kept_end is set it overrides `at`, so whatever position a caller works out is ignored
// inside a kept union.
void fail(const Ctx& c, std::string message, std::size_t at) {
  throw detail::Fault{std::move(message), c.kept_end != npos ? c.kept_end : at};
}

std::string describe(Node n) {
  switch (n.kind()) {
    case Kind::Null:
      return "null";
    case Kind::Bool:
      return n.b() ? "boolean `true`" : "boolean `false`";
    case Kind::U64:
      return "integer `" + std::to_string(n.u()) + "`";
    case Kind::I64:
      return "integer `" + std::to_string(n.i()) + "`";
    case Kind::F64:
      return "floating point `" + f64_text(n.f()) + "`";
    case Kind::String: {
      std::string out = "string \"";
      append_desc_escaped(out, n.s());
      out.push_back('"');
      return out;
    }
    case Kind::Array:
      return "sequence";
    case Kind::Object:
      return "map";
  }
  return "null";
}

// Three words give "one of `a`, `b`, `c`"; an empty list leaves "one of " with nothing after it.
std::string word_list(std::span<const std::string_view> words) {
  std::string out;
  if (words.size() == 1) {
    out = "`" + std::string(words[0]) + "`";
  } else if (words.size() == 2) {
    out = "`" + std::string(words[0]) + "` or `" + std::string(words[1]) + "`";
  } else {
    out = "one of ";
    for (std::size_t i = 0; i < words.size(); ++i) {
      if (i) out += ", ";
      out += "`";
      out += words[i];
      out += "`";
    }
  }
  return out;
}

// For a node of the wrong kind; fail_value below is for the right kind with a value out of range.
void fail_type(Node n, const Ctx& c, std::string_view expected) {
  fail(c, "invalid type: " + describe(n) + ", expected " + std::string(expected), value_pos(n));
}

void fail_value(Node n, const Ctx& c, std::string_view expected) {
  fail(c, "invalid value: " + describe(n) + ", expected " + std::string(expected), value_pos(n));
}

// Placed at the container's end, because only there is it certain that the key does not occur.
void fail_missing(Node container, const Ctx& c, std::string_view key) {
  fail(c, "missing field `" + std::string(key) + "`", container.end());
}

void fail_duplicate(const Ctx& c, std::string_view key, std::size_t key_end) {
  fail(c, "duplicate field `" + std::string(key) + "`", key_end);
}

void fail_length(Node container, const Ctx& c, std::size_t n, std::string_view expected) {
  fail(c, "invalid length " + std::to_string(n) + ", expected " + std::string(expected),
       container.end());
}

void fail_unknown_variant(const Ctx& c, std::string_view word,
                          std::span<const std::string_view> words, std::size_t at) {
  fail(c, "unknown variant `" + std::string(word) + "`, expected " + word_list(words), at);
}

// In Kept mode the message names the field count: 3 items for 2 fields give "invalid length 3,
// expected 2 elements in sequence". That call throws, so the last line serves the other modes
// only.
void fail_surplus(Node container, const Ctx& c, std::size_t count, std::size_t fields) {
  if (c.mode == Mode::Kept) {
    fail_length(container, c, count,
                fields == 1 ? std::string("1 element in sequence")
                            : std::to_string(fields) + " elements in sequence");
  }
  fail_length(container, c, count, "fewer elements in array");
}

namespace detail {
std::string struct_expected(std::string_view name) { return "struct " + std::string(name); }

std::string struct_len_expected(std::string_view name, std::size_t n) {
  return "struct " + std::string(name) + " with " + std::to_string(n) +
         (n == 1 ? " element" : " elements");
}

}  // namespace detail

// Takes Ctx by reference so that the raised depth stays in the caller's copy and passes on to the
// reads below it. Depth kMaxReadDepth itself is still allowed.
void enter_nested(Ctx& c, Node n) {
  if (++c.depth > kMaxReadDepth) fail(c, "recursion limit exceeded", n.begin());
}

bool read_bool(Node n, Ctx c) {
  if (n.kind() != Kind::Bool) fail_type(n, c, "a boolean");
  return n.b();
}

std::string read_string(Node n, Ctx c) {
  if (n.kind() != Kind::String) fail_type(n, c, "a string");
  return std::string(n.s());
}

Value read_any(Node n, Ctx) { return n.copy(); }

std::int64_t read_i64(Node n, Ctx c) {
  switch (n.kind()) {
    case Kind::U64:
      if (n.u() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        fail_value(n, c, "i64");
      return static_cast<std::int64_t>(n.u());
    case Kind::I64:
      return n.i();
    default:
      fail_type(n, c, "i64");
  }
}

std::int32_t read_i32(Node n, Ctx c) {
  switch (n.kind()) {
    case Kind::U64:
      if (n.u() > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
        fail_value(n, c, "i32");
      return static_cast<std::int32_t>(n.u());
    case Kind::I64:
      // Only the lower bound needs a test for parsed text: the parser gives the kind I64 to
      // negative integers alone.
      if (n.i() < std::numeric_limits<std::int32_t>::min()) fail_value(n, c, "i32");
      return static_cast<std::int32_t>(n.i());
    default:
      fail_type(n, c, "i32");
  }
}

double read_f64(Node n, Ctx c) {
  if (!n.is_number()) fail_type(n, c, "f64");
  return n.f();
}

float read_f32(Node n, Ctx c) {
  if (!n.is_number()) fail_type(n, c, "f32");
  return static_cast<float>(n.f());
}

std::uint64_t read_u64(Node n, Ctx c, std::string_view expected) {
  switch (n.kind()) {
    case Kind::U64:
      return n.u();
    case Kind::I64:
      // A negative number is still an integer, hence a value error and not a type error. The call
      // throws, so control does not run into the default case.
      fail_value(n, c, expected);
    default:
      fail_type(n, c, expected);
  }
}

namespace {
// Callers may narrow the result without loss, since anything above max has already thrown.
std::uint64_t read_bounded(Node n, const Ctx& c, std::uint64_t max, std::string_view expected) {
  switch (n.kind()) {
    case Kind::U64:
      if (n.u() > max) fail_value(n, c, expected);
      return n.u();
    case Kind::I64:
      fail_value(n, c, expected);
    default:
      fail_type(n, c, expected);
  }
}

// Returns the position of the first match, which the readers hand back as the variant's index, so
// the order of `words` matters to callers.
int find_word(std::string_view w, std::span<const std::string_view> words) {
  for (std::size_t i = 0; i < words.size(); ++i)
    if (detail::same_bytes(words[i], w)) return static_cast<int>(i);
  return -1;
}
}  // namespace

std::uint32_t read_u32(Node n, Ctx c) {
  return static_cast<std::uint32_t>(read_bounded(n, c, 0xffffffffu, "u32"));
}

std::uint8_t read_u8(Node n, Ctx c) {
  return static_cast<std::uint8_t>(read_bounded(n, c, 0xffu, "u8"));
}

// Accepts "word" or {"word": null}, and in Kept mode {"word": {}} as well. For a map the member
// count is checked first, then the key, then the value, which decides the error reported when
// several apply.
std::size_t read_word(Node n, Ctx c, std::span<const std::string_view> words) {
  Kind k = n.kind();
  if (k == Kind::String) {
    int i = find_word(n.s(), words);
    if (i < 0) fail_unknown_variant(c, n.s(), words, n.end());
    return static_cast<std::size_t>(i);
  }
  if (k != Kind::Object) fail_type(n, c, "string or map");
  // Only the last occurrence of a key exists in the Value profile.
  std::size_t count = 0;
  std::string_view key;
  Node value;
  std::size_t key_end = npos;
  Ctx visit = c;
  // With this, {"a":null,"a":null} counts two members and is refused, while the Value profile sees
  // one and accepts it.
  if (visit.profile != Profile::Value) visit.profile = Profile::Text;  // every occurrence counts
  n.members(visit, [&](std::string_view k2, Node v, std::size_t ke) {
    ++count;
    key = k2;
    value = v;
    key_end = ke;
  });
  // An empty map fails here too, so key, value and key_end are set from here on.
  if (count != 1) fail(c, "invalid value: map, expected map with a single key", n.end());
  int i = find_word(key, words);
  if (i < 0) fail_unknown_variant(c, key, words, key_end);
  Kind vk = value.kind();
  if (vk == Kind::Null) return static_cast<std::size_t>(i);
  if (c.mode == Mode::Kept && vk == Kind::Object && value.size() == 0)
    return static_cast<std::size_t>(i);
  fail_type(value, c, "unit");
}

std::size_t read_tag(Node n, Ctx c, std::span<const std::string_view> kinds) {
  Kind k = n.kind();
  if (k == Kind::String) {
    int i = find_word(n.s(), kinds);
    if (i < 0) fail_unknown_variant(c, n.s(), kinds, n.end());
    return static_cast<std::size_t>(i);
  }
  // With three kinds, index 2 is accepted and 3 fails with "variant index 0 <= i < 3".
  if (c.mode == Mode::Kept && k == Kind::U64) {
    if (n.u() < kinds.size()) return static_cast<std::size_t>(n.u());
    fail_value(n, c, "variant index 0 <= i < " + std::to_string(kinds.size()));
  }
  fail_type(n, c, "variant identifier");
}

// An end that is already set stays, so in nested unions errors point at the end of the outermost
// one.
Ctx kept(Ctx c, Node n) {
  c.mode = Mode::Kept;
  if (c.kept_end == npos) c.kept_end = n.end();
  return c;
}

// The tag is a member of an object or item 0 of an array. It is read with the caller's own Ctx;
// only the returned one is kept. The middle value returned is 1 for an array, whose first item the
// tag used up, and 0 for an object.
UnionHead read_union_head(Node n, Ctx c, std::string_view tag_key,
                          std::span<const std::string_view> kinds, std::string_view expected) {
  Kind k = n.kind();
  if (k == Kind::Object) {
    std::optional<Node> tag;
    std::size_t dup_at = npos;
    if (c.profile == Profile::Value) {
      // find searches parsed members from the back, so the last occurrence wins and no duplicate
      // is reported.
      tag = n.find(tag_key);
    } else {
      n.each_member([&](std::string_view key, Node v, std::size_t key_end) {
        if (key != tag_key) return;
        if (!tag) {
          tag = v;
        } else if (dup_at == npos) {
          // Remembers only the first repeat; the tag itself stays the first occurrence.
          dup_at = key_end;
        }
      });
    }
    if (!tag) fail_missing(n, c, tag_key);
    // Read before the duplicate is reported, so a bad first tag takes precedence over a repeated
    // key.
    std::size_t kind = read_tag(*tag, c, kinds);
    if (dup_at != npos) fail_duplicate(c, tag_key, dup_at);
    return UnionHead{kind, 0, kept(c, n)};
  }
  if (k == Kind::Array) {
    if (n.size() == 0) fail_missing(n, c, tag_key);
    std::size_t kind = read_tag(n[0], c, kinds);
    return UnionHead{kind, 1, kept(c, n)};
  }
  fail_type(n, c, expected);
}

}  // namespace json
