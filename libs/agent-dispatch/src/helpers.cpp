#include "agent-dispatch/helpers.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "timecode/parse_timecode.h"

namespace agent_dispatch {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::optional<double> number_text(const jsonio::Value& v) {
  std::string_view t = jsonio::trim_white_space(v.get_ref<const std::string&>());
  if (t.empty()) return std::nullopt;
  return parse_decimal(t);
}

}  // namespace

std::optional<double> parse_decimal(std::string_view text) {
  std::string_view s = text;
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  const double sign = negative ? -1.0 : 1.0;
  if (ascii_iequals(s, "inf") || ascii_iequals(s, "infinity")) return sign * std::numeric_limits<double>::infinity();
  if (ascii_iequals(s, "nan")) return std::numeric_limits<double>::quiet_NaN();

  // digits [ "." digits ] | "." digits, then [ e|E [sign] digits ].
  std::size_t i = 0, int_digits = 0, frac_digits = 0;
  std::size_t int_significant = 0, frac_leading_zeros = 0;
  bool seen_nonzero = false;
  while (i < s.size() && is_digit(s[i])) {
    if (s[i] != '0') seen_nonzero = true;
    if (seen_nonzero) ++int_significant;
    ++i, ++int_digits;
  }
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) {
      if (!seen_nonzero) {
        if (s[i] == '0') {
          ++frac_leading_zeros;
        } else {
          seen_nonzero = true;
        }
      }
      ++i, ++frac_digits;
    }
  }
  if (int_digits == 0 && frac_digits == 0) return std::nullopt;
  long long exponent = 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool exp_negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) exp_negative = s[i++] == '-';
    std::size_t exp_digits = 0;
    while (i < s.size() && is_digit(s[i])) {
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (s[i] - '0');
      ++i, ++exp_digits;
    }
    if (exp_digits == 0) return std::nullopt;
    if (exp_negative) exponent = -exponent;
  }
  if (i != s.size()) return std::nullopt;

  double value = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) {
    // Too large is an infinity, too small is zero: compare the decimal magnitude with 1.
    long long magnitude = int_significant > 0 ? static_cast<long long>(int_significant) - 1 + exponent
                                              : -static_cast<long long>(frac_leading_zeros) - 1 + exponent;
    value = magnitude >= 0 ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (r.ec != std::errc() || r.ptr != s.data() + s.size()) {
    return std::nullopt;
  }
  return sign * value;
}

const jsonio::Value* param(const ActionParams& p, std::string_view key) {
  auto it = p.find(key);
  return it == p.end() ? nullptr : &it->second;
}

std::optional<std::string> param_str(const ActionParams& p, std::string_view key) {
  const jsonio::Value* v = param(p, key);
  if (!v || !v->is_string()) return std::nullopt;
  const auto& s = v->get_ref<const std::string&>();
  if (s.empty()) return std::nullopt;
  return s;
}

std::optional<double> param_number(const jsonio::Value* v) {
  if (!v) return std::nullopt;
  if (v->is_number()) return v->get<double>();
  if (v->is_string()) return number_text(*v);
  return std::nullopt;
}

std::optional<double> param_seconds(const jsonio::Value* v) {
  if (!v) return std::nullopt;
  if (v->is_number()) return v->get<double>();
  if (!v->is_string()) return std::nullopt;
  std::string_view t = jsonio::trim_white_space(v->get_ref<const std::string&>());
  if (t.empty()) return std::nullopt;

  // "minute N": the word compared without ASCII case; an infinite or NaN count falls through.
  constexpr std::string_view kMinute = "minute ";
  if (t.size() > kMinute.size() && ascii_iequals(t.substr(0, kMinute.size()), kMinute)) {
    std::string_view rest = jsonio::trim_white_space(t.substr(kMinute.size()));
    if (rest.empty()) return std::nullopt;
    auto n = parse_decimal(rest);
    if (!n) return std::nullopt;
    if (std::isfinite(*n)) return *n * 60.0;
  }

  // A plain decimal: ASCII digits, at most one ".", digits first.
  {
    std::size_t dot = t.find('.');
    std::string_view first = t.substr(0, dot);
    std::string_view second = dot == std::string_view::npos ? std::string_view() : t.substr(dot + 1);
    auto digits = [](std::string_view s) {
      for (char c : s) {
        if (!is_digit(c)) return false;
      }
      return true;
    };
    if (!first.empty() && digits(first) && digits(second)) {
      auto n = parse_decimal(t);
      if (n && std::isfinite(*n)) return *n;
    }
  }

  // Timecodes count 120,000 per second; only seconds leave this function.
  std::string text(t);
  auto ticks = timecode::parse_timecode(text, std::nullopt, timecode::TimecodeFormat::MmSs);
  if (!ticks) ticks = timecode::parse_timecode(text, std::nullopt, timecode::TimecodeFormat::HhMmSs);
  if (!ticks) return std::nullopt;
  return static_cast<double>(*ticks) / static_cast<double>(timecode::kUnitsPerSecond);
}

Ticks seconds_to_ticks(double seconds) {
  if (std::isnan(seconds)) return 0;
  double r = std::round(seconds * 1'000'000.0);
  // 2^63 is exactly representable; converting anything outside the range would be undefined.
  constexpr double kLimit = 9223372036854775808.0;
  if (r >= kLimit) return std::numeric_limits<Ticks>::max();
  if (r <= -kLimit) return std::numeric_limits<Ticks>::min();
  return static_cast<Ticks>(r);
}

std::optional<std::string> first_element_ids_item(const ActionParams& p) {
  const jsonio::Value* v = param(p, "elementIds");
  if (!v || !v->is_array() || v->empty() || !(*v)[0].is_string()) return std::nullopt;
  return (*v)[0].get<std::string>();
}

std::optional<std::string> element_id_param(const ActionParams& p, const std::optional<std::string>& fallback) {
  if (auto s = param_str(p, "elementId")) return s;
  if (auto s = param_str(p, "elementId1")) return s;
  if (auto s = first_element_ids_item(p)) return s;
  return fallback;
}

std::optional<std::string> track_for_element(const DispatchContext& c, std::string_view element_id) {
  if (c.selected_element_id && *c.selected_element_id == element_id) return c.selected_track_id;
  auto it = c.element_tracks.find(std::string(element_id));
  if (it == c.element_tracks.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> resolve_track_id(const DispatchContext& c, const std::optional<std::string>& track_id) {
  if (track_id && !track_id->empty()) return track_id;
  if (c.track_ids.empty()) return std::nullopt;
  return c.track_ids.front();
}

std::vector<ElementRef> element_refs_from_params(const ActionParams& p, const DispatchContext& c) {
  std::vector<ElementRef> out;
  const jsonio::Value* ids = param(p, "elementIds");
  bool any_string = false;
  if (ids && ids->is_array()) {
    for (const auto& item : *ids) any_string = any_string || item.is_string();
  }
  if (any_string) {
    for (const auto& item : *ids) {
      if (!item.is_string()) continue;
      const auto& id = item.get_ref<const std::string&>();
      auto track = track_for_element(c, id);
      if (track && !track->empty()) out.push_back(ElementRef{*track, id});
    }
    return out;
  }
  auto id = element_id_param(p, c.selected_element_id);
  if (!id) return out;
  // Here an empty track id is still a known track.
  if (auto track = track_for_element(c, *id)) out.push_back(ElementRef{*track, *id});
  return out;
}

bool has_other_params(const ActionParams& p) {
  for (const auto& [k, v] : p) {
    if (k == "elementId" || k == "elementIds") continue;
    if (v.is_null()) continue;
    if (v.is_string() && v.get_ref<const std::string&>().empty()) continue;
    return true;
  }
  return false;
}

ActionParams copy_params(const ActionParams& p) { return p; }

}  // namespace agent_dispatch
