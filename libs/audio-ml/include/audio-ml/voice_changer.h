#pragma once
// The voice changer: presets, the pitch/tone/formant chain rule and ffmpeg's argument list.
// Pure functions: no file is touched.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"

namespace audio_ml {

struct VoiceChangerParams {
  float pitchSemitones = 0.0f;
  float tone = 0.0f;
  bool formant_preserved = true;
};

// The `request` argument: four optional members, null counting as absent, other keys ignored.
struct VoiceChangerRequest {
  std::optional<float> pitchSemitones;
  std::optional<float> formant;
  std::optional<float> tone;
  std::optional<std::string> preset;
};
VoiceChangerRequest read_voice_changer_request(json::Node n, json::Ctx c);

// Custom parameters exist only when pitchSemitones is given.
std::optional<VoiceChangerParams> custom_voice_params(const VoiceChangerRequest& r);

// The chain of a preset name (trimmed, ASCII lower-cased), or none.
std::optional<std::string> voice_changer_preset(std::string_view name);

// rubberband pitch (six decimals) with the formant choice, then bass/treble for |tone| > 0.01.
std::string voice_changer_filter(const VoiceChangerParams& p);

// A non-blank preset wins (unknown: "Unknown voice-changer preset: {trimmed}"); else the
// custom chain; else "voice changer needs a preset or custom params".
json::Result<std::string> parse_voice_changer_preset(const std::optional<std::string>& preset,
                                                       const std::optional<VoiceChangerParams>& params);

std::vector<std::string> voice_changer_ffmpeg_args(const std::string& input, const std::string& output,
                                                   const std::string& chain);

// "{stem}-vc-{id}.wav" beside the input; "voice" stands in for a missing or non-UTF-8 stem.
std::string default_voice_output_path(std::string_view input, std::string_view id);

}  // namespace audio_ml
