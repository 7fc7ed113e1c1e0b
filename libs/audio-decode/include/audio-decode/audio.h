#pragma once
// Audio of any audio or video file, decoded in process to mono 32-bit float samples.

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "json/value.h"

namespace audio_decode {

struct DecodedAudio {
  std::vector<float> samples;  // mono, nominally -1..1, in time order
  double sample_rate = 0;      // as the track states; 0 when it states none
  double duration_secs = 0;    // samples / sample_rate; 0 when the rate is 0
  // How long after the file's start the track begins (a sound that starts after its picture,
  // or after an edit list's empty edit); the samples are the track's own, from its first.
  double lead_secs = 0;
};

// Decodes the container's default audio track. Error texts name the path as given.
json::Result<DecodedAudio> decode_audio(const std::string& path);

// Mean of each complete group of n interleaved values (f32 arithmetic); n >= 2.
std::vector<float> mix_to_mono(std::span<const float> interleaved, std::size_t n);

// The probe hint: the extension of the last path component, when that component is not ".."
// and its dot is not the first character; empty for none.
std::string extension_hint(const std::string& path);

}  // namespace audio_decode
