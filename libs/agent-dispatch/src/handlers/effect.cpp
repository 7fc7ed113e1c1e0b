#include "agent-dispatch/handlers/effect.h"

#include <algorithm>
#include <array>

#include "agent-dispatch/handlers/param_lookup.h"
#include "agent-dispatch/handlers/transition.h"

namespace agent_dispatch {
namespace {

constexpr std::size_t kShortest = 10;
constexpr std::size_t kLongest = 34;

// Where the names of each length start in the catalogue, built at compile time.
struct LengthIndex {
  std::array<std::uint16_t, kLongest + 2> start{};
};

const LengthIndex& length_index() {
  static const LengthIndex index = [] {
    LengthIndex ix;
    std::size_t row = 0;
    for (std::size_t len = 0; len <= kLongest + 1; ++len) {
      while (row < EFFECT_PRESETS.size() && EFFECT_PRESETS[row].name.size() < len) ++row;
      ix.start[len] = static_cast<std::uint16_t>(row);
    }
    return ix;
  }();
  return index;
}

constexpr std::array<std::string_view, 16> kSpeedAndTimeTools = {
    "apply_ramp_up",         "apply_ramp_down",        "apply_time_warp",         "apply_varispeed",
    "apply_slow_motion",     "apply_fast_motion",      "apply_echo_effect",       "apply_skip_frames",
    "apply_time_stretch",    "apply_bounce_effect",    "apply_strobe_effect",     "apply_reverse_audio",
    "apply_reverse_section", "apply_freeze_at_point",  "apply_speed_transition",  "apply_freeze_frame_loop",
};

std::string_view category_of(std::string_view name) {
  if (ends_with(name, "_filter")) return "filter";
  if (ends_with(name, "_body")) return "bodyEffect";
  if (starts_with(name, "add_")) return "textAnimation";
  return "effect";
}

}  // namespace

std::optional<std::string_view> resolve_effect_preset(std::string_view name) {
  if (name.size() < kShortest || name.size() > kLongest) return std::nullopt;
  const LengthIndex& ix = length_index();
  auto first = EFFECT_PRESETS.begin() + ix.start[name.size()];
  auto last = EFFECT_PRESETS.begin() + ix.start[name.size() + 1];
  auto row = std::lower_bound(first, last, name, [](const EffectPreset& r, std::string_view n) { return r.name < n; });
  if (row != last && row->name == name) return row->id;
  return std::nullopt;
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
