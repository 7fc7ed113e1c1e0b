#pragma once
// How a clip or a track sounds: named audio effects, and pan, unmute, track mute and solo and
// loudness normalising.

#include <optional>
#include <string_view>

#include "agent-dispatch/dispatch.h"

namespace agent_dispatch {

// "apply_audio_effect" and every name of at least 12 bytes beginning "apply_audio_".
std::optional<HandlerOutcome> plan_audio_effect(std::string_view name, const DispatchContext& c, const ActionParams& p);
// set_pan, unmute_clip, mute_track, solo_track and normalize_audio.
std::optional<HandlerOutcome> plan_audio_mix(std::string_view name, const DispatchContext& c, const ActionParams& p);

}  // namespace agent_dispatch
