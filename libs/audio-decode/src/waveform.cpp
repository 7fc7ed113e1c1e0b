/*
 * Turns samples into a chosen number of loudness values. compute_waveform spreads the first n
 * samples evenly over the buckets, and bucket_peak_rms cuts each bucket into chunks of about 20 ms
 * and returns the RMS of its loudest chunk.
 */
#include <cmath>

#include "audio-decode/waveform.h"

namespace audio_decode {

float bucket_peak_rms(std::span<const float> samples, std::size_t begin, std::size_t end, std::size_t chunk) {
  if (end <= begin) return 0.0f;
  if (chunk == 0) chunk = 1;
  float best = 0.0f;
  for (std::size_t at = begin; at < end; at += chunk) {
    std::size_t stop = end - at < chunk ? end : at + chunk;
    // In sample order, one f32 at a time: the rounding of the sum is part of the result.
    float sum = 0.0f;
    for (std::size_t i = at; i < stop; ++i) sum += samples[i] * samples[i];
    // Divides by the real length, so a short last chunk is not made quieter.
    float mean = sum / static_cast<float>(stop - at);
    if (mean > best) best = mean;
  }
  return std::sqrt(best);
}

Waveform compute_waveform(std::span<const float> samples, std::size_t n, std::uint32_t sample_rate,
                          std::size_t buckets) {
  if (n > samples.size()) n = samples.size();
  const std::size_t b = buckets == 0 ? 1 : buckets;
  std::size_t chunk = static_cast<std::size_t>(static_cast<double>(sample_rate) * 0.02);
  if (chunk == 0) chunk = 1;
  Waveform w;
  w.peaks.resize(b);
  for (std::size_t k = 0; k < b; ++k) {
    // The 128-bit product cannot overflow. Each end equals the next start, so no sample is lost or
    // counted twice: n = 2 over 4 buckets gives the bounds 0, 0, 1, 1, 2.
    auto start = static_cast<std::size_t>(static_cast<unsigned __int128>(k) * n / b);
    auto end = static_cast<std::size_t>(static_cast<unsigned __int128>(k + 1) * n / b);
    if (end < start) end = start;
    w.peaks[k] = bucket_peak_rms(samples, start, end, chunk);
  }
  w.sample_count = n;
  w.bucket_count = b;
  w.sample_rate = sample_rate;
  return w;
}

}  // namespace audio_decode
