/*
 * Plans video filters and enhancements for one element, given by the parameters or taken from the
 * selection. Both planners answer nullopt for a foreign name, refuse when no element is known, and
 * then start from a full copy of the parameters. The filter planner overwrites the settings it
 * knows with values forced into range or into an accepted word, while the enhancement planner only
 * fills in one default.
 */
#include "agent-dispatch/handlers/video_repair.h"

#include <algorithm>
#include <array>

#include "agent-dispatch/handlers/param_lookup.h"
#include "base/text.h"

namespace agent_dispatch {
namespace {

// Raised to the lower bound first, then lowered to the upper one.
double clamped(double v, double lo, double hi) { return std::min(std::max(v, lo), hi); }

// Only a JSON number counts; a numeric text takes the default.
double json_number(const ActionParams& p, std::string_view key, double fallback, double lo, double hi) {
  // The fallback is returned as it is, without clamping, so it must already lie in the range. With
  // bounds 0 and 1, a strength of 3 becomes 1.
  const json::Value* v = param(p, key);
  return v && v->is_number() ? clamped(v->get<double>(), lo, hi) : fallback;
}

// A JSON text, trimmed and ASCII lower-cased, when it is one of the accepted words.
std::string accepted_word(const ActionParams& p, std::string_view key, std::initializer_list<std::string_view> words) {
  // The first word of the list is also the default, so the list must not be empty and its words
  // must be lower case. For the denoise method, " Temporal " gives "temporal" and "fast" gives
  // "spatial".
  const json::Value* v = param(p, key);
  if (v && v->is_string()) {
    std::string w = ascii_lower(std::string(base::trim_white_space(v->get_ref<const std::string&>())));
    if (std::find(words.begin(), words.end(), w) != words.end()) return w;
  }
  return std::string(*words.begin());
}

// A non-negative JSON integer, clamped to 2 … 129; anything else gives 5.
std::int64_t window_size(const ActionParams& p) {
  const json::Value* v = param(p, "size");
  if (!v || !v->is_number_integer()) return 5;
  // Clamped while still unsigned, because a value above the signed 64-bit range would not survive
  // the cast. After the clamp it is at most 129.
  if (v->is_number_unsigned()) return static_cast<std::int64_t>(std::clamp<std::uint64_t>(v->get<std::uint64_t>(), 2, 129));
  const std::int64_t n = v->get<std::int64_t>();
  // A negative size takes the default 5, while 0 and 1 are raised to 2.
  return n < 0 ? 5 : std::clamp<std::int64_t>(n, 2, 129);
}

constexpr std::array<std::string_view, 5> kEnhancements = {"enhance_quality", "ai_green_screen", "remove_background",
                                                           "ai_portrait", "auto_styles"};

}  // namespace

std::optional<HandlerOutcome> plan_video_filter(std::string_view name, const DispatchContext& c, const ActionParams& p) {
  const char* kind = name == "denoise_video"     ? "denoise"
                     : name == "stabilize_video" ? "stabilize"
                     : name == "deflicker_video" ? "deflicker"
                                                 : nullptr;
  if (!kind) return std::nullopt;
  auto id = element_id_param(p, c.selected_element_id);
  if (!id) return no_element_selected();
  ProcessVideo v;
  v.action_type = std::string(name);
  // The track is looked up before the id is moved out on the next line.
  v.track_id = track_for_element(c, *id);
  v.element_id = std::move(*id);
  v.filter_kind = kind;
  // Parameters not named below pass through unchanged. The known settings are then written over
  // the copy, so they are present even when the caller left them out.
  v.params = copy_params(p);
  if (name == "denoise_video") {
    v.params["strength"] = json_number(p, "strength", 0.5, 0, 1);
    v.params["method"] = accepted_word(p, "method", {"spatial", "nlmeans", "temporal"});
  } else if (name == "stabilize_video") {
    v.params["strength"] = json_number(p, "strength", 0.5, 0, 1);
    v.params["cropMargin"] = json_number(p, "cropMargin", 0.06, 0, 0.25);
  } else {
    // Only deflicker_video is left at this point, since any other name returned at the top.
    v.params["size"] = window_size(p);
    v.params["mode"] = accepted_word(p, "mode", {"am", "gm", "hm", "qm", "cm", "pm", "median"});
  }
  return HandlerOutcome::planned(std::move(v));
}

std::optional<HandlerOutcome> plan_video_enhancement(std::string_view name, const DispatchContext& c,
                                                     const ActionParams& p) {
  if (std::find(kEnhancements.begin(), kEnhancements.end(), name) == kEnhancements.end()) return std::nullopt;
  auto id = element_id_param(p, c.selected_element_id);
  if (!id) return no_element_selected();
  VideoRepair r;
  r.action_type = std::string(name);
  r.track_id = track_for_element(c, *id);
  r.element_id = std::move(*id);
  r.effect_name = std::string(name);
  // The effect name is the tool name with dashes, so "ai_green_screen" becomes "ai-green-screen",
  // while action_type keeps the underscores.
  std::replace(r.effect_name.begin(), r.effect_name.end(), '_', '-');
  r.params = copy_params(p);
  // Only a missing key gets the default; a resolution the caller sent is not looked at or changed.
  if (name == "enhance_quality" && !has_key(p, "targetResolution")) r.params["targetResolution"] = "1080p";
  return HandlerOutcome::planned(std::move(r));
}

}  // namespace agent_dispatch
