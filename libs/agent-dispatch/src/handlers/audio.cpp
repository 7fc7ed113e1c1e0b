/*
 * Plans audio actions in two groups: effects, recognised by a name prefix, and mixing steps such
 * as mute, solo and pan. Both entry points return nullopt for a name that is not theirs, which
 * lets a caller try another handler, whereas a refusal means the name was recognised but its
 * element, track or parameter was missing.
 */
#include "agent-dispatch/handlers/audio.h"

#include <algorithm>

#include "agent-dispatch/handlers/param_lookup.h"

namespace agent_dispatch {
namespace {

constexpr std::string_view kAudioPrefix = "apply_audio_";

// Any entry of the element index on the track, or else the list of known tracks.
bool track_known(const DispatchContext& c, const std::string& track) {
  // The index is keyed by element, so finding a track means scanning its values.
  for (const auto& [element, t] : c.element_tracks) {
    if (t == track) return true;
  }
  return std::find(c.track_ids.begin(), c.track_ids.end(), track) != c.track_ids.end();
}

}  // namespace

std::optional<HandlerOutcome> plan_audio_effect(std::string_view name, const DispatchContext& c, const ActionParams& p) {
  if (name != "apply_audio_effect" && !starts_with(name, kAudioPrefix)) return std::nullopt;
  auto id = element_id_param(p, c.selected_element_id);
  if (!id) return no_element_selected();
  ApplyAudioEffect a;
  a.element_id = std::move(*id);
  a.intensity = param_number(param(p, "intensity")).value_or(0.5);
  // This name also starts with the prefix, so it is tested first; otherwise the effect would come
  // out as "effect".
  if (name == "apply_audio_effect") {
    a.effect = param_str(p, "effect").value_or("reverb");
  } else {
    // The rest of the name is the effect, with dashes for underscores: "apply_audio_noise_gate"
    // gives "noise-gate".
    a.effect = std::string(name.substr(kAudioPrefix.size()));
    std::replace(a.effect.begin(), a.effect.end(), '_', '-');
  }
  return HandlerOutcome::planned(std::move(a));
}

std::optional<HandlerOutcome> plan_audio_mix(std::string_view name, const DispatchContext& c, const ActionParams& p) {
  if (name == "mute_track" || name == "solo_track") {
    auto track = param_str(p, "trackId");
    if (!track) return HandlerOutcome::missing_params(std::string(name) + " requires trackId");
    // Muting is planned for any track id given; only solo checks it against the context.
    if (name == "mute_track")
      return HandlerOutcome::planned(TimelinePref{"mute_track", std::nullopt, {{"trackId", *track}}});
    if (!track_known(c, *track)) return HandlerOutcome::missing_selection("No elements on track " + *track);
    return HandlerOutcome::planned(SoloTrack{std::move(*track)});
  }
  if (name != "set_pan" && name != "unmute_clip" && name != "normalize_audio") return std::nullopt;
  auto id = element_id_param(p, c.selected_element_id);
  if (!id) return no_element_selected();
  if (name == "set_pan") {
    const double pan = param_number(param(p, "pan")).value_or(0.0);
    return HandlerOutcome::planned(TimelinePref{"set_pan", std::move(*id), {{"pan", pan}}});
  }
  if (name == "unmute_clip") {
    // Looked up before the next statement moves the id away.
    auto track = track_for_element(c, *id);
    return HandlerOutcome::planned(MuteClip{std::move(*id), std::move(track), false});
  }
  // Reached only by "normalize_audio"; a name added to the guard above needs its own branch before
  // this line.
  return HandlerOutcome::planned(TimelinePref{"normalize_audio", std::move(*id), copy_params(p)});
}

}  // namespace agent_dispatch
