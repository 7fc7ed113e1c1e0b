#pragma once
// Bucketed loudness summaries and the sound-based offsets of several recordings.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "json/value.h"

namespace audio_decode {

struct Waveform {
  std::vector<float> peaks;  // per bucket: the largest 20 ms RMS
  std::size_t sample_count = 0;
  std::size_t bucket_count = 0;
  std::uint32_t sample_rate = 0;
};

// Buckets over the first n samples (n is clamped to the list); 0 buckets count as 1.
Waveform compute_waveform(std::span<const float> samples, std::size_t n, std::uint32_t sample_rate,
                          std::size_t buckets);

// The largest RMS of the chunks of `chunk` samples that cut [begin, end); 0 when empty.
float bucket_peak_rms(std::span<const float> samples, std::size_t begin, std::size_t end, std::size_t chunk);

// The 50 ms envelope of the first 30 s of decoded samples (empty for no samples).
std::vector<float> multicam_envelope(std::span<const float> samples, double sample_rate);

// The best lag of `other` against `reference` in envelope steps, within +-max_lag_steps.
std::int64_t best_lag(std::span<const float> reference, std::span<const float> other, std::int64_t max_lag_steps);

// The lag limit in 50 ms steps for a maximum lag in seconds (at least 1).
std::int64_t lag_steps(double max_lag_seconds);

// Offsets in seconds of each recording against the first (which gives 0).
json::Result<std::vector<double>> compute_multicam_offsets(const std::vector<std::string>& paths,
                                                             double max_lag_seconds);

}  // namespace audio_decode
