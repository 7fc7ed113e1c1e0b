/*
 * Reads loosely typed tool parameters and settles which elements and tracks a call is about. The
 * readers build on param, which finds the raw value, and report anything they cannot read as
 * nullopt rather than as an error. The element helpers prefer ids given in the call and fall back
 * to the selection in the dispatch context. Times pass through here as seconds and become ticks in
 * seconds_to_ticks.
 */
#include "agent-dispatch/helpers.h"

#include <cmath>
#include <limits>

#include "agent-planner/unicode.h"
#include "base/text.h"
#include "editor-commands/name_tags.h"
#include "timecode/parse_timecode.h"

namespace agent_dispatch {
namespace {
using editor_commands::parse_decimal;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The caller must have checked that the value is a string, as param_number does.
std::optional<double> number_text(const json::Value& v) {
  std::string_view t = base::trim_white_space(v.get_ref<const std::string&>());
  if (t.empty()) return std::nullopt;
  return parse_decimal(t);
}

}  // namespace

// The pointer refers into the map and lives no longer than its entry. A key present with a JSON
// null gives a non-null pointer, so callers that care must test is_null themselves.
const json::Value* param(const ActionParams& p, std::string_view key) {
  auto it = p.find(key);
  return it == p.end() ? nullptr : &it->second;
}

// Empty text counts as absent, but text is not trimmed, so a single space is returned.
std::optional<std::string> param_str(const ActionParams& p, std::string_view key) {
  const json::Value* v = param(p, key);
  if (!v || !v->is_string()) return std::nullopt;
  const auto& s = v->get_ref<const std::string&>();
  if (s.empty()) return std::nullopt;
  return s;
}

std::optional<double> param_number(const json::Value* v) {
  if (!v) return std::nullopt;
  if (v->is_number()) return v->get<double>();
  if (v->is_string()) return number_text(*v);
  return std::nullopt;
}

// Tries the readings in turn: a JSON number, "minute N", a plain decimal, then a timecode. "Minute
// 1.5" gives 90 seconds.
std::optional<double> param_seconds(const json::Value* v) {
  if (!v) return std::nullopt;
  if (v->is_number()) return v->get<double>();
  if (!v->is_string()) return std::nullopt;
  std::string_view t = base::trim_white_space(v->get_ref<const std::string&>());
  if (t.empty()) return std::nullopt;

  // "minute N": the word compared without ASCII case; an infinite or NaN count falls through.
  constexpr std::string_view kMinute = "minute ";
  if (t.size() > kMinute.size() && agent_planner::ascii_lower(t.substr(0, kMinute.size())) == kMinute) {
    std::string_view rest = base::trim_white_space(t.substr(kMinute.size()));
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
    // The digit test keeps signs and exponents away from parse_decimal, so "-3" and "1e3" go on to
    // the timecode readings. "12." passes, because an empty part after the dot counts as digits.
    if (!first.empty() && digits(first) && digits(second)) {
      auto n = parse_decimal(t);
      if (n && std::isfinite(*n)) return *n;
    }
  }

  // Timecodes count 120,000 per second; only seconds leave this function.
  std::string text(t);
  // Minutes and seconds are tried first, so a text that both formats could read is taken that way.
  auto ticks = timecode::parse_timecode(text, std::nullopt, timecode::TimecodeFormat::MmSs);
  if (!ticks) ticks = timecode::parse_timecode(text, std::nullopt, timecode::TimecodeFormat::HhMmSs);
  if (!ticks) return std::nullopt;
  return static_cast<double>(*ticks) / static_cast<double>(timecode::kUnitsPerSecond);
}

// Rounds to the nearest tick, so 2.5 gives 2,500,000. NaN gives 0, and values too large for Ticks,
// infinities included, stop at its limits.
Ticks seconds_to_ticks(double seconds) {
  if (std::isnan(seconds)) return 0;
  double r = std::round(seconds * 1'000'000.0);
  // 2^63 is exactly representable; converting anything outside the range would be undefined.
  constexpr double kLimit = 9223372036854775808.0;
  if (r >= kLimit) return std::numeric_limits<Ticks>::max();
  if (r <= -kLimit) return std::numeric_limits<Ticks>::min();
  return static_cast<Ticks>(r);
}

// Looks at the first item only: when it is not a string the answer is nullopt, even if a later
// item is one.
std::optional<std::string> first_element_ids_item(const ActionParams& p) {
  const json::Value* v = param(p, "elementIds");
  if (!v || !v->is_array() || v->empty() || !(*v)[0].is_string()) return std::nullopt;
  return (*v)[0].get<std::string>();
}

// The order sets the priority: elementId, elementId1, the first of elementIds, then the fallback,
// which may itself be empty.
std::optional<std::string> element_id_param(const ActionParams& p, const std::optional<std::string>& fallback) {
  if (auto s = param_str(p, "elementId")) return s;
  if (auto s = param_str(p, "elementId1")) return s;
  if (auto s = first_element_ids_item(p)) return s;
  return fallback;
}

// For the selected element the selected track is the answer even when it is unset; the map is not
// asked then.
std::optional<std::string> track_for_element(const DispatchContext& c, std::string_view element_id) {
  if (c.selected_element_id && *c.selected_element_id == element_id) return c.selected_track_id;
  auto it = c.element_tracks.find(std::string(element_id));
  if (it == c.element_tracks.end()) return std::nullopt;
  return it->second;
}

// A given track id is returned without checking that it is among track_ids. Otherwise the first
// track is used, or nullopt when there is none.
std::optional<std::string> resolve_track_id(const DispatchContext& c, const std::optional<std::string>& track_id) {
  if (track_id && !track_id->empty()) return track_id;
  if (c.track_ids.empty()) return std::nullopt;
  return c.track_ids.front();
}

std::vector<ElementRef> element_refs_from_params(const ActionParams& p, const DispatchContext& c) {
  std::vector<ElementRef> out;
  const json::Value* ids = param(p, "elementIds");
  bool any_string = false;
  if (ids && ids->is_array()) {
    for (const auto& item : *ids) any_string = any_string || item.is_string();
  }
  // One string in elementIds is enough to settle the source. Items without a known track are
  // dropped, and an empty result does not fall back to the selection.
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

// Null and empty text do not count, but false, 0 and an empty array do, and so does elementId1.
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
