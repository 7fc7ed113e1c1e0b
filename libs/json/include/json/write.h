#pragma once
// JSON text writing: a streaming Writer (declaration order is call order), free values with keys
// in byte order, and the number texts.
//
// Float text: shortest round-trip digits; plain decimal for 1e-5 <= |x| < 1e16 with ".0" when
// integral (2.0, -0.0, 0.00001, 1234.5), otherwise d[.ddd]e±X (1e+16, 1.5e-7, 2.5e+21);
// non-finite values are written as null. Strings escape \" \\ \b \t \n \f \r, other bytes below
// 0x20 as \u00xx; everything else passes through unchanged (the writer never validates UTF-8).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/parse.h"
#include "json/value.h"

namespace json {

// A key known when compiling, with its quotes and colon, checked then to need no escape:
// w.key("duration"_key) copies `"duration":` as it is.
struct ConstKey {
  static constexpr std::size_t kRoom = 48;
  char text[kRoom] = {};  // `"key":`, zero-filled after
  std::uint8_t size = 0;  // bytes of text used
  std::string_view key() const { return std::string_view(text + 1, size - 3u); }
};

namespace detail {
template <std::size_t N>
struct KeyLiteral {
  char chars[N];
  consteval KeyLiteral(const char (&s)[N]) {  // NOLINT: built from the literal
    for (std::size_t i = 0; i < N; ++i) chars[i] = s[i];
  }
};
}  // namespace detail

inline namespace literals {
template <detail::KeyLiteral L>
consteval ConstKey operator""_key() {
  constexpr std::size_t n = sizeof(L.chars) - 1;
  static_assert(n + 3 <= ConstKey::kRoom, "a constant key is at most 45 bytes");
  ConstKey k;
  k.text[0] = '"';
  for (std::size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(L.chars[i]);
    if (c < 0x20 || c == '"' || c == '\\') throw "a constant key needs no escape";
    k.text[i + 1] = L.chars[i];
  }
  k.text[n + 1] = '"';
  k.text[n + 2] = ':';
  k.size = static_cast<std::uint8_t>(n + 3);
  return k;
}
}  // namespace literals

enum class Style : std::uint8_t {
  Compact,  // no whitespace at all
  Pretty,   // two-space indent, "key": value, empty containers inline, no final newline
};

// Writes into `out` (appending to what it holds). While a top-level value is being written, out
// holds spare bytes past the written text: read the text through size() and text(), and do not
// touch out until the value is complete (or the Writer is gone), when out holds exactly the text.
class Writer {
 public:
  explicit Writer(std::string& out, Style style = Style::Compact);
  ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  Writer& open_object();
  Writer& close_object();
  Writer& open_array();
  Writer& close_array();
  Writer& key(std::string_view k);  // then exactly one value
  Writer& key(const ConstKey& k);   // the same, copied as written when compiling

  Writer& str(std::string_view s);
  Writer& i64(std::int64_t v);
  Writer& u64(std::uint64_t v);
  Writer& f64(double v);  // always with a fraction or an exponent; null when not finite
  Writer& f32(float v);   // digits of the float itself: 0.1f is 0.1
  Writer& boolean(bool v);
  Writer& null();

  Writer& value(const Value& v);  // keys in byte order, number kinds kept
  Writer& node(Node n);           // a Doc or Value node; repeated keys: the last wins
  Writer& raw(std::string_view compact_json);  // an already written value, inserted as is
  // As raw(), for a value holding `height` levels of containers (itself included), which
  // deepest() then counts.
  Writer& raw(std::string_view compact_json, std::size_t height);

  // K: a std::string_view or a ConstKey.
  template <class K, class T, class F>
  Writer& omit_if_none(const K& k, const std::optional<T>& o, F&& write) {
    if (o) {
      key(k);
      write(*this, *o);
    }
    return *this;
  }
  template <class K, class T, class F>
  Writer& null_if_none(const K& k, const std::optional<T>& o, F&& write) {
    key(k);
    if (o) {
      write(*this, *o);
    } else {
      null();
    }
    return *this;
  }

  // Tests of writers that must list keys in byte order turn this on: a key that does not sort
  // after the previous key of its object then throws std::logic_error.
  void check_key_order(bool on) {
    check_order_ = on;
    last_keys_.assign(stack_.size(), std::string());
  }

  Style style() const { return style_; }

  // The length of the text written so far (including what out held before), and the text.
  std::size_t size() const { return pos_; }
  std::string_view text() const { return std::string_view(out_.data(), pos_); }
  // What reading the text back could not restore: how many non-finite floats were written as
  // null, and the deepest nesting of containers opened.
  std::size_t nonfinite_written() const { return nonfinite_; }
  std::size_t deepest() const { return deepest_; }
  // out with exactly the text written so far.
  std::string& out() {
    settle();
    return out_;
  }

 private:
  // Per open container: whether it is an array, and whether nothing was written into it yet.
  enum : std::uint8_t { kArray = 1, kEmpty = 2 };
  void before_value();
  void opened() {
    if (stack_.size() > deepest_) deepest_ = stack_.size();
  }
  void after_value() {
    if (stack_.empty()) settle();
  }
  void newline();
  void settle() { out_.resize(pos_); }

  char* room(std::size_t n) {
    if (out_.size() - pos_ < n) grow(n);
    return out_.data() + pos_;
  }
  void grow(std::size_t n);
  void put(char c) { *room(1) = c, ++pos_; }
  void put(const char* s, std::size_t n);
  void put_string(std::string_view s);

  std::string& out_;
  std::size_t pos_;
  Style style_;
  bool check_order_ = false;
  std::size_t nonfinite_ = 0;
  std::size_t deepest_ = 0;
  std::vector<std::uint8_t> stack_;
  std::vector<std::string> last_keys_;  // only with check_key_order
};

std::string to_text(const Value& v, Style style = Style::Compact);
std::string to_text(Node n, Style style = Style::Compact);

// The JSON float text (null for non-finite).
void append_f64(std::string& out, double x);
void append_f32(std::string& out, float x);
// The float text used in messages: as append_f64, but NaN, inf and -inf spelled out.
std::string f64_text(double x);
// A quoted, escaped JSON string.
void append_string(std::string& out, std::string_view s);

namespace detail {
// The JSON float text of x (as append_f64) into buf, which has room for 64 bytes; its length.
std::size_t format_f64(char* buf, double x);
}  // namespace detail

// Number texts that are not JSON (command lines, labels).
std::string plain_number(double x);                  // shortest, fixed notation, no ".0"
std::string fixed_number(double x, int decimals);    // exactly `decimals` digits after the point

}  // namespace json
