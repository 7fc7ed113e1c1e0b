/*
 * Reads a decimal text in three steps: the sign and the words are taken off by hand, the rest is
 * checked against the grammar, and std::from_chars converts it. from_chars does not say whether an
 * out-of-range number was too large or too small, so that is worked out from the text itself.
 */
#include "base/decimal.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace base {

namespace {
// lower must already be in lower case; only a is folded.
bool equals_folded(std::string_view a, std::string_view lower) {
  if (a.size() != lower.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}
}  // namespace

std::optional<double> parse_decimal(std::string_view text) {
  std::string_view s = text;
  bool negative = false;
  // from_chars takes no leading "+", so the sign is removed here and put back at the end. A second
  // sign fails for want of a digit.
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (equals_folded(s, "inf") || equals_folded(s, "infinity")) {
    return negative ? -HUGE_VAL : HUGE_VAL;
  }
  if (equals_folded(s, "nan")) return negative ? -std::nan("") : std::nan("");
  // digits [. digits] with at least one digit in the mantissa, then [e|E [sign] digits]
  std::size_t i = 0, mantissa_digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++mantissa_digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++mantissa_digits;
  }
  // "5." and ".5" pass, "." does not.
  if (mantissa_digits == 0) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++exp_digits;
    if (exp_digits == 0) return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  double v = 0;
  auto res = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  if (res.ec == std::errc::result_out_of_range) {
    // Too large reads as infinity and too small as zero, as a decimal reader does. The decimal
    // magnitude is the position of the first significant digit plus the exponent.
    std::size_t e = s.find_first_of("eE");
    std::string_view mant = s.substr(0, e);
    long long exp = 0;
    if (e != std::string_view::npos) {
      std::string_view ex = s.substr(e + 1);
      bool neg = !ex.empty() && ex[0] == '-';
      if (!ex.empty() && (ex[0] == '+' || ex[0] == '-')) ex.remove_prefix(1);
      for (char c : ex) {
        exp = exp * 10 + (c - '0');
        // Stops long before the exponent could overflow; its size is beyond doubt by then.
        if (exp > 100000000) break;
      }
      if (neg) exp = -exp;
    }
    long long magnitude = 0;
    std::size_t point = mant.find('.');
    std::size_t int_len = point == std::string_view::npos ? mant.size() : point;
    std::size_t first = mant.find_first_of("123456789");
    if (first != std::string_view::npos) {
      // "1e400" gives 1 + 400, so infinity; "0.001e-400" gives -2 - 400, so zero.
      magnitude = first < int_len ? static_cast<long long>(int_len - first)
                                  : -static_cast<long long>(first - int_len - 1);
    }
    v = magnitude + exp > 0 ? HUGE_VAL : 0.0;
  } else if (res.ec != std::errc() || res.ptr != s.data() + s.size()) {
    return std::nullopt;
  }
  // Negating last keeps the sign of zero and infinity too.
  return negative ? -v : v;
}

}  // namespace base
