#include "json/write.h"

#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <type_traits>

namespace json {

namespace {

const char kHexDigits[] = "0123456789abcdef";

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

// Most floats in documents have a few decimals (0.5, 1920.0, 29.97). For those the shortest
// digits are those of the integer round(x * 10^k) for the smallest k that gives x back: the
// division by an exact power of ten is correctly rounded, so the test is exactly "the decimal
// with k places reads back as x", and below 2^50 no other decimal with k places does. Writes
// the plain layout into buf and returns its length, or 0 for the general path.
std::size_t format_simple_double(char* buf, double x) {
  static constexpr double kPow10[] = {1, 10, 100, 1000, 10000, 100000, 1000000};
  double ax = x < 0 ? -x : x;
  if (!(ax >= 1e-5) || ax >= 1e15) return 0;
  for (int k = 0; k <= 6; ++k) {
    double scaled = ax * kPow10[k];
    if (scaled >= 1125899906842624.0) return 0;  // 2^50
    double d = std::nearbyint(scaled);
    if (d / kPow10[k] != ax) continue;
    char digits[24];
    auto r = std::to_chars(digits, digits + sizeof digits, static_cast<std::uint64_t>(d));
    auto n = static_cast<std::size_t>(r.ptr - digits);
    auto places = static_cast<std::size_t>(k);
    char* w = buf;
    if (x < 0) *w++ = '-';
    if (places == 0) {
      std::memcpy(w, digits, n);
      w += n;
      *w++ = '.';
      *w++ = '0';
    } else if (n > places) {
      std::memcpy(w, digits, n - places);
      w += n - places;
      *w++ = '.';
      std::memcpy(w, digits + n - places, places);
      w += places;
    } else {
      *w++ = '0';
      *w++ = '.';
      std::memset(w, '0', places - n);
      w += places - n;
      std::memcpy(w, digits, n);
      w += n;
    }
    return static_cast<std::size_t>(w - buf);
  }
  return 0;
}

// The JSON float text of x into buf (at least 48 bytes); returns its length.
template <class F>
std::size_t format_float(char* buf, F x) {
  if (!std::isfinite(x)) {
    std::memcpy(buf, "null", 4);
    return 4;
  }
  if (x == 0) {
    if (std::signbit(x)) {
      std::memcpy(buf, "-0.0", 4);
      return 4;
    }
    std::memcpy(buf, "0.0", 3);
    return 3;
  }
  if constexpr (std::is_same_v<F, double>) {
    if (std::size_t n = format_simple_double(buf, x)) return n;
  }
  char digits[40];
  int n, e;
  bool neg;
  shortest_digits(x, digits, n, e, neg);
  char* w = buf;
  if (neg) *w++ = '-';
  if (e >= -5 && e <= 15) {
    if (e >= 0) {
      int int_len = e + 1;
      for (int i = 0; i < int_len; ++i) *w++ = i < n ? digits[i] : '0';
      *w++ = '.';
      if (n > int_len) {
        std::memcpy(w, digits + int_len, static_cast<std::size_t>(n - int_len));
        w += n - int_len;
      } else {
        *w++ = '0';
      }
    } else {
      *w++ = '0';
      *w++ = '.';
      for (int i = 0; i < -e - 1; ++i) *w++ = '0';
      std::memcpy(w, digits, static_cast<std::size_t>(n));
      w += n;
    }
    return static_cast<std::size_t>(w - buf);
  }
  *w++ = digits[0];
  if (n > 1) {
    *w++ = '.';
    std::memcpy(w, digits + 1, static_cast<std::size_t>(n - 1));
    w += n - 1;
  }
  *w++ = 'e';
  *w++ = e < 0 ? '-' : '+';
  auto r = std::to_chars(w, w + 8, e < 0 ? -e : e);
  return static_cast<std::size_t>(r.ptr - buf);
}

// Bytes that a JSON string must escape: quote, backslash and the controls below 0x20.
constexpr std::array<bool, 256> kEscape = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = true;
  t['"'] = true;
  t['\\'] = true;
  return t;
}();

// Bytes of v that need an escape, as a bit mask.
inline unsigned special_mask(__m128i v) {
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i bslash = _mm_set1_epi8('\\');
  const __m128i limit = _mm_set1_epi8(0x1F);
  __m128i ctl = _mm_cmpeq_epi8(_mm_min_epu8(v, limit), v);
  __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, bslash)), ctl);
  return static_cast<unsigned>(_mm_movemask_epi8(hit));
}

// The quoted, escaped form of s into w, which has room for escape_room(s.size()) bytes; returns
// the end of what was written.
constexpr std::size_t escape_room(std::size_t n) { return 6 * n + 18; }

char* escape_into(char* w, std::string_view s) {
  const char* p = s.data();
  const char* e = p + s.size();
  *w++ = '"';
  // Keys and short texts: one block, copied whole when nothing in it needs an escape. The
  // block is a local copy, so no byte past the end of the text is ever read.
  if (s.size() < 16) {
    alignas(16) char block[16] = {};
    if (!s.empty()) std::memcpy(block, p, s.size());
    __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(block));
    if ((special_mask(v) & ((1u << s.size()) - 1)) == 0) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(w), v);
      w += s.size();
      *w++ = '"';
      return w;
    }
  }
  for (;;) {
    // Whole blocks without escapes go straight through.
    while (e - p >= 16) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      unsigned mask = special_mask(v);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(w), v);
      if (mask) {
        unsigned k = static_cast<unsigned>(__builtin_ctz(mask));
        p += k;
        w += k;
        break;
      }
      p += 16;
      w += 16;
    }
    while (p < e && !kEscape[static_cast<unsigned char>(*p)]) *w++ = *p++;
    if (p == e) break;
    auto c = static_cast<unsigned char>(*p++);
    *w++ = '\\';
    switch (c) {
      case '"': *w++ = '"'; break;
      case '\\': *w++ = '\\'; break;
      case '\b': *w++ = 'b'; break;
      case '\t': *w++ = 't'; break;
      case '\n': *w++ = 'n'; break;
      case '\f': *w++ = 'f'; break;
      case '\r': *w++ = 'r'; break;
      default:
        *w++ = 'u';
        *w++ = '0';
        *w++ = '0';
        *w++ = kHexDigits[c >> 4];
        *w++ = kHexDigits[c & 15];
    }
  }
  *w++ = '"';
  return w;
}

}  // namespace

std::size_t detail::format_f64(char* buf, double x) { return format_float(buf, x); }

void append_f64(std::string& out, double x) {
  char buf[64];
  out.append(buf, format_float(buf, x));
}

void append_f32(std::string& out, float x) {
  char buf[64];
  out.append(buf, format_float(buf, x));
}

std::string f64_text(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
  std::string s;
  append_f64(s, x);
  return s;
}

void append_string(std::string& out, std::string_view s) {
  std::size_t at = out.size();
  out.resize(at + escape_room(s.size()));
  char* end = escape_into(out.data() + at, s);
  out.resize(static_cast<std::size_t>(end - out.data()));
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

Writer::Writer(std::string& out, Style style) : out_(out), pos_(out.size()), style_(style) {}

// Only trims: a caller that moved the finished text away leaves an empty string here, which must
// not be filled up again.
Writer::~Writer() {
  if (out_.size() > pos_) settle();
}

void Writer::grow(std::size_t n) {
  // Use what the caller reserved before growing geometrically, a step at a time: resizing
  // fills the new bytes, which is cheap just before they are written and not for a whole
  // reserved buffer at once.
  constexpr std::size_t kStep = 256u << 10;
  std::size_t want = pos_ + n + 256;
  if (want <= out_.capacity()) {
    want = std::max(want, std::min(out_.capacity(), out_.size() + kStep));
  } else {
    want = std::max(want, out_.size() * 2);
  }
  out_.resize(want);
}

void Writer::put(const char* s, std::size_t n) {
  std::memcpy(room(n), s, n);
  pos_ += n;
}

void Writer::put_string(std::string_view s) {
  char* w = room(escape_room(s.size()));
  pos_ = static_cast<std::size_t>(escape_into(w, s) - out_.data());
}

void Writer::newline() {
  char* w = room(1 + stack_.size() * 2);
  *w = '\n';
  std::memset(w + 1, ' ', stack_.size() * 2);
  pos_ += 1 + stack_.size() * 2;
}

void Writer::before_value() {
  if (stack_.empty()) return;
  std::uint8_t& top = stack_.back();
  // In an object the key already wrote the separator.
  if (!(top & kArray)) return;
  if (!(top & kEmpty)) put(',');
  top &= static_cast<std::uint8_t>(~kEmpty);
  if (style_ == Style::Pretty) newline();
}

Writer& Writer::key(std::string_view k) {
  std::uint8_t& top = stack_.back();
  const bool first = top & kEmpty;
  if (check_order_) {
    std::string& last = last_keys_.back();
    if (!first && !(last < k))
      throw std::logic_error("key `" + std::string(k) + "` does not sort after `" + last + "`");
    last.assign(k);
  }
  top &= static_cast<std::uint8_t>(~kEmpty);
  if (style_ == Style::Pretty) {
    if (!first) put(',');
    newline();
    put_string(k);
    put(": ", 2);
    return *this;
  }
  char* w = room(escape_room(k.size()) + 2);
  if (!first) *w++ = ',';
  w = escape_into(w, k);
  *w++ = ':';
  pos_ = static_cast<std::size_t>(w - out_.data());
  return *this;
}

Writer& Writer::key(const ConstKey& k) {
  if (style_ != Style::Compact || check_order_) return key(k.key());
  std::uint8_t& top = stack_.back();
  const bool first = top & kEmpty;
  top &= static_cast<std::uint8_t>(~kEmpty);
  // The whole fixed-size text is copied (one block move); only its used bytes count.
  char* w = room(ConstKey::kRoom + 1);
  if (!first) *w++ = ',';
  std::memcpy(w, k.text, ConstKey::kRoom);
  pos_ = static_cast<std::size_t>(w + k.size - out_.data());
  return *this;
}

Writer& Writer::open_object() {
  before_value();
  put('{');
  stack_.push_back(kEmpty);
  opened();
  if (check_order_) last_keys_.emplace_back();
  return *this;
}

Writer& Writer::close_object() {
  bool empty = stack_.back() & kEmpty;
  stack_.pop_back();
  if (check_order_ && !last_keys_.empty()) last_keys_.pop_back();
  if (style_ == Style::Pretty && !empty) newline();
  put('}');
  after_value();
  return *this;
}

Writer& Writer::open_array() {
  before_value();
  put('[');
  stack_.push_back(kArray | kEmpty);
  opened();
  if (check_order_) last_keys_.emplace_back();
  return *this;
}

Writer& Writer::close_array() {
  bool empty = stack_.back() & kEmpty;
  stack_.pop_back();
  if (check_order_ && !last_keys_.empty()) last_keys_.pop_back();
  if (style_ == Style::Pretty && !empty) newline();
  put(']');
  after_value();
  return *this;
}

Writer& Writer::str(std::string_view s) {
  before_value();
  put_string(s);
  after_value();
  return *this;
}

Writer& Writer::i64(std::int64_t v) {
  before_value();
  char* w = room(24);
  pos_ = static_cast<std::size_t>(std::to_chars(w, w + 24, v).ptr - out_.data());
  after_value();
  return *this;
}

Writer& Writer::u64(std::uint64_t v) {
  before_value();
  char* w = room(24);
  pos_ = static_cast<std::size_t>(std::to_chars(w, w + 24, v).ptr - out_.data());
  after_value();
  return *this;
}

Writer& Writer::f64(double v) {
  before_value();
  if (!std::isfinite(v)) ++nonfinite_;
  char* w = room(64);
  pos_ += format_float(w, v);
  after_value();
  return *this;
}

Writer& Writer::f32(float v) {
  before_value();
  if (!std::isfinite(v)) ++nonfinite_;
  char* w = room(64);
  pos_ += format_float(w, v);
  after_value();
  return *this;
}

Writer& Writer::boolean(bool v) {
  before_value();
  if (v) {
    put("true", 4);
  } else {
    put("false", 5);
  }
  after_value();
  return *this;
}

Writer& Writer::null() {
  before_value();
  put("null", 4);
  after_value();
  return *this;
}

Writer& Writer::raw(std::string_view compact_json) {
  before_value();
  put(compact_json.data(), compact_json.size());
  after_value();
  return *this;
}

Writer& Writer::raw(std::string_view compact_json, std::size_t height) {
  if (stack_.size() + height > deepest_) deepest_ = stack_.size() + height;
  return raw(compact_json);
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

}  // namespace json
