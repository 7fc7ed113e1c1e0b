/*
 * Turns a tool name and its parameters into an ApplyEffect plan for one element. plan_effect takes
 * the names listed in EFFECT_PRESETS, found through a hash set that is built at the first look-up
 * and only read after that. plan_generic_effect takes names that begin with apply_, less the ones
 * it excludes. Both answer nullopt for a name they do not handle. The generic planner does not
 * look in the preset table, so a caller that wants the preset id must ask plan_effect first.
 */
#include "agent-dispatch/handlers/effect.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "agent-dispatch/handlers/param_lookup.h"
#include "agent-dispatch/handlers/transition.h"

namespace agent_dispatch {
namespace {

// Every preset name must fit these bounds: a row outside them would enter the set but never be
// found. The lower bound also guarantees the 8 bytes that slot_of reads.
constexpr std::size_t kShortest = 10;
constexpr std::size_t kLongest = 34;

// An open-addressing set of the catalogue's rows, built once. Every name has at least 8 bytes,
// so three 8-byte words (head, middle, tail) and the length make the hash; a look-up reads those
// words, then compares whole names until an empty slot.
constexpr unsigned kSlotBits = 11;
// Must stay a power of two, because probing wraps with & (kSlots - 1), and must exceed the number
// of rows, because a failed look-up ends only at an empty slot.
constexpr std::size_t kSlots = std::size_t{1} << kSlotBits;

std::uint64_t word_at(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// For a 34-byte name the words start at 0, 13 and 26, so bytes 8 to 12 and 21 to 25 do not affect
// the slot; the whole-name comparison settles such collisions. The last shift keeps the top 11
// bits, 0 to 2047.
std::size_t slot_of(std::string_view name) {
  const char* p = name.data();
  const std::size_t n = name.size();
  std::uint64_t h = word_at(p) * 0x9E3779B97F4A7C15ULL;
  h ^= word_at(p + (n - 8) / 2) * 0xC2B2AE3D27D4EB4FULL;
  h ^= word_at(p + n - 8) * 0x165667B19E3779F9ULL;
  h ^= n;
  h ^= h >> 31;
  return static_cast<std::size_t>((h * 0xD6E8FEB86659FD93ULL) >> (64 - kSlotBits));
}

struct PresetSet {
  std::array<std::uint16_t, kSlots> row_plus_one{};  // 0: empty
};

// The first call must come after static initialization: EFFECT_PRESETS is itself filled then, and
// the set is never rebuilt.
const PresetSet& preset_set() {
  static const PresetSet set = [] {
    PresetSet s;
    for (std::size_t i = 0; i < EFFECT_PRESETS.size(); ++i) {
      std::size_t slot = slot_of(EFFECT_PRESETS[i].name);
      while (s.row_plus_one[slot]) slot = (slot + 1) & (kSlots - 1);
      s.row_plus_one[slot] = static_cast<std::uint16_t>(i + 1);
    }
    return s;
  }();
  return set;
}

constexpr std::array<std::string_view, 16> kSpeedAndTimeTools = {
    "apply_ramp_up",         "apply_ramp_down",        "apply_time_warp",         "apply_varispeed",
    "apply_slow_motion",     "apply_fast_motion",      "apply_echo_effect",       "apply_skip_frames",
    "apply_time_stretch",    "apply_bounce_effect",    "apply_strobe_effect",     "apply_reverse_audio",
    "apply_reverse_section", "apply_freeze_at_point",  "apply_speed_transition",  "apply_freeze_frame_loop",
};

std::string_view category_of(std::string_view name) {
  // The suffixes are tested before the prefix, so a name with both add_ and _filter counts as a
  // filter.
  if (ends_with(name, "_filter")) return "filter";
  if (ends_with(name, "_body")) return "bodyEffect";
  if (starts_with(name, "add_")) return "textAnimation";
  return "effect";
}

}  // namespace

std::optional<std::string_view> resolve_effect_preset(std::string_view name) {
  if (name.size() < kShortest || name.size() > kLongest) return std::nullopt;
  const PresetSet& set = preset_set();
  for (std::size_t slot = slot_of(name);; slot = (slot + 1) & (kSlots - 1)) {
    const std::uint16_t row = set.row_plus_one[slot];
    if (!row) return std::nullopt;
    if (EFFECT_PRESETS[row - 1].name == name) return EFFECT_PRESETS[row - 1].id;
  }
}

std::optional<HandlerOutcome> plan_effect(std::string_view name, const DispatchContext& c, const ActionParams& p) {
  auto preset = resolve_effect_preset(name);
  if (!preset) return std::nullopt;
  auto id = element_id_param(p, c.selected_element_id);
  if (!id) return no_element_selected();
  const std::string_view category = category_of(name);
  ApplyEffect e;
  e.element_id = std::move(*id);
  e.track_id = track_for_element(c, e.element_id);
  e.effect_type = std::string(*preset);
  e.is_filter = category == "filter";
  // A filter look carries its preset id twice, as the effect type and as the filter.
  if (e.is_filter) e.filter = e.effect_type;
  std::string message = "Preset " + std::string(category) + ": " + e.effect_type;
  return HandlerOutcome::planned(std::move(e), std::move(message));
}

std::optional<HandlerOutcome> plan_generic_effect(std::string_view name, const DispatchContext& c,
                                                  const ActionParams& p) {
  if (!starts_with(name, "apply_") || name == "apply_keyframe" || name == "apply_audio_effect" ||
      starts_with(name, "apply_audio_") || is_transition_tool(name) ||
      std::find(kSpeedAndTimeTools.begin(), kSpeedAndTimeTools.end(), name) != kSpeedAndTimeTools.end())
    return std::nullopt;
  auto id = element_id_param(p, c.selected_element_id);
  if (!id) return no_element_selected();
  const std::string_view x = name.substr(std::string_view("apply_").size());
  ApplyEffect e;
  e.element_id = std::move(*id);
  e.track_id = track_for_element(c, e.element_id);
  // apply_blur gives the effect type "blur". A name containing "filter" loses its own word: the
  // type is plain "filter" and the look comes from the filter parameter, or "noir" without one.
  if (x.find("filter") != std::string_view::npos) {
    e.effect_type = "filter";
    e.is_filter = true;
    e.filter = param_str(p, "filter").value_or("noir");
  } else {
    e.effect_type = std::string(x);
  }
  return HandlerOutcome::planned(std::move(e));
}

}  // namespace agent_dispatch
