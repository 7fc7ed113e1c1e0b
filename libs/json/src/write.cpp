#include "jsonio/write.h"

#include <emmintrin.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace jsonio {

namespace {

// Shortest round-trip digits and decimal exponent (d1.d2...dn x 10^e) of a finite, non-zero x.
template <class F>
void shortest_digits(F x, char* digits, int& ndigits, int& exp10, bool& negative) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  const char* p = buf;
  negative = false;
  if (*p == '-') {
    negative = true;
    ++p;
  }
  ndigits = 0;
  while (p < r.ptr && *p != 'e') {
    if (*p != '.') digits[ndigits++] = *p;
    ++p;
  }
  // p at 'e'
  ++p;
  bool eneg = *p == '-';
  ++p;  // sign is always present
  int e = 0;
  while (p < r.ptr) e = e * 10 + (*p++ - '0');
  exp10 = eneg ? -e : e;
}

template <class F>
void append_float(std::string& out, F x) {
  if (!std::isfinite(x)) {
    out += "null";
    return;
  }
  if (x == 0) {
    out += std::signbit(x) ? "-0.0" : "0.0";
    return;
  }
  char digits[40];
  int n, e;
  bool neg;
  shortest_digits(x, digits, n, e, neg);
  if (neg) out.push_back('-');
  if (e >= -5 && e <= 15) {
    if (e >= 0) {
      int int_len = e + 1;
      for (int i = 0; i < int_len; ++i) out.push_back(i < n ? digits[i] : '0');
      out.push_back('.');
      if (n > int_len) {
        out.append(digits + int_len, static_cast<std::size_t>(n - int_len));
      } else {
        out.push_back('0');
      }
    } else {
      out += "0.";
      out.append(static_cast<std::size_t>(-e - 1), '0');
      out.append(digits, static_cast<std::size_t>(n));
    }
    return;
  }
  out.push_back(digits[0]);
  if (n > 1) {
    out.push_back('.');
    out.append(digits + 1, static_cast<std::size_t>(n - 1));
  }
  out.push_back('e');
  out.push_back(e < 0 ? '-' : '+');
  out += std::to_string(e < 0 ? -e : e);
}

const char kHex[] = "0123456789abcdef";

}  // namespace

void append_f64(std::string& out, double x) { append_float(out, x); }
void append_f32(std::string& out, float x) { append_float(out, x); }

std::string f64_text(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
  std::string s;
  append_float(s, x);
  return s;
}

// The first byte at or after p that needs an escape, or e.
const char* next_special(const char* p, const char* e) {
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i bslash = _mm_set1_epi8('\\');
  const __m128i limit = _mm_set1_epi8(0x1F);
  while (e - p >= 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // Unsigned v <= 0x1F is min(v, 0x1F) == v.
    __m128i ctl = _mm_cmpeq_epi8(_mm_min_epu8(v, limit), v);
    __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, bslash)), ctl);
    int mask = _mm_movemask_epi8(hit);
    if (mask) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
  for (; p < e; ++p) {
    auto c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c == '"' || c == '\\') return p;
  }
  return e;
}

void append_string(std::string& out, std::string_view s) {
  out.push_back('"');
  const char* p = s.data();
  const char* e = p + s.size();
  const char* run = p;
  for (; (p = next_special(p, e)) < e; ++p) {
    auto c = static_cast<unsigned char>(*p);
    out.append(run, p);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        out += "\\u00";
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 15]);
    }
    run = p + 1;
  }
  out.append(run, e);
  out.push_back('"');
}

std::string plain_number(double x) {
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

std::string fixed_number(double x, int decimals) {
  std::string buf(340 + static_cast<std::size_t>(decimals < 0 ? 0 : decimals), '\0');
  auto r = std::to_chars(buf.data(), buf.data() + buf.size(), x, std::chars_format::fixed,
                         decimals);
  buf.resize(static_cast<std::size_t>(r.ptr - buf.data()));
  return buf;
}

// ---------------------------------------------------------------------------------------------

Writer::Writer(std::string& out, Style style) : out_(out), style_(style) {}

void Writer::newline() {
  out_.push_back('\n');
  out_.append(stack_.size() * 2, ' ');
}

void Writer::before_value() {
  if (stack_.empty()) return;
  Level& top = stack_.back();
  if (top.array) {
    if (!top.empty) out_.push_back(',');
    top.empty = false;
    if (style_ == Style::Pretty) newline();
    return;
  }
  // In an object the key already wrote the separator.
  after_key_ = false;
}

Writer& Writer::key(std::string_view k) {
  Level& top = stack_.back();
  if (check_order_) {
    if (!top.empty && !(top.last_key < k))
      throw std::logic_error("key `" + std::string(k) + "` does not sort after `" +
                             top.last_key + "`");
    top.last_key.assign(k);
  }
  if (!top.empty) out_.push_back(',');
  top.empty = false;
  if (style_ == Style::Pretty) newline();
  append_string(out_, k);
  out_.push_back(':');
  if (style_ == Style::Pretty) out_.push_back(' ');
  after_key_ = true;
  return *this;
}

Writer& Writer::open_object() {
  before_value();
  out_.push_back('{');
  stack_.push_back(Level{false, true, {}});
  return *this;
}

Writer& Writer::close_object() {
  bool empty = stack_.back().empty;
  stack_.pop_back();
  if (style_ == Style::Pretty && !empty) newline();
  out_.push_back('}');
  return *this;
}

Writer& Writer::open_array() {
  before_value();
  out_.push_back('[');
  stack_.push_back(Level{true, true, {}});
  return *this;
}

Writer& Writer::close_array() {
  bool empty = stack_.back().empty;
  stack_.pop_back();
  if (style_ == Style::Pretty && !empty) newline();
  out_.push_back(']');
  return *this;
}

Writer& Writer::str(std::string_view s) {
  before_value();
  append_string(out_, s);
  return *this;
}

Writer& Writer::i64(std::int64_t v) {
  before_value();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
  return *this;
}

Writer& Writer::u64(std::uint64_t v) {
  before_value();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
  return *this;
}

Writer& Writer::f64(double v) {
  before_value();
  append_float(out_, v);
  return *this;
}

Writer& Writer::f32(float v) {
  before_value();
  append_float(out_, v);
  return *this;
}

Writer& Writer::boolean(bool v) {
  before_value();
  out_ += v ? "true" : "false";
  return *this;
}

Writer& Writer::null() {
  before_value();
  out_ += "null";
  return *this;
}

Writer& Writer::raw(std::string_view compact_json) {
  before_value();
  out_.append(compact_json);
  return *this;
}

Writer& Writer::value(const Value& v) {
  switch (v.type()) {
    case Value::value_t::boolean:
      return boolean(v.get_ref<const Value::boolean_t&>());
    case Value::value_t::number_integer:
      return i64(v.get_ref<const Value::number_integer_t&>());
    case Value::value_t::number_unsigned:
      return u64(v.get_ref<const Value::number_unsigned_t&>());
    case Value::value_t::number_float:
      return f64(v.get_ref<const Value::number_float_t&>());
    case Value::value_t::string:
      return str(v.get_ref<const Value::string_t&>());
    case Value::value_t::array:
      open_array();
      for (const auto& item : v.get_ref<const Value::array_t&>()) value(item);
      return close_array();
    case Value::value_t::object:
      open_object();
      for (const auto& [k, item] : v.get_ref<const Value::object_t&>()) {
        key(k);
        value(item);
      }
      return close_object();
    default:
      return null();
  }
}

Writer& Writer::node(Node n) {
  if (!n.from_doc()) return value(*n.value_ptr());
  switch (n.kind()) {
    case Kind::Null:
      return null();
    case Kind::Bool:
      return boolean(n.b());
    case Kind::U64:
      return u64(n.u());
    case Kind::I64:
      return i64(n.i());
    case Kind::F64:
      return f64(n.f());
    case Kind::String:
      return str(n.s());
    case Kind::Array: {
      open_array();
      std::size_t count = n.size();
      for (std::size_t i = 0; i < count; ++i) node(n[i]);
      return close_array();
    }
    case Kind::Object:
      open_object();
      n.members(Ctx{}, [&](std::string_view k, Node item, std::size_t) {
        key(k);
        node(item);
      });
      return close_object();
  }
  return *this;
}

std::string to_text(const Value& v, Style style) {
  std::string out;
  Writer(out, style).value(v);
  return out;
}

std::string to_text(Node n, Style style) {
  std::string out;
  if (n.from_doc()) out.reserve(n.end() - n.begin() + 16);
  Writer(out, style).node(n);
  return out;
}

}  // namespace jsonio
