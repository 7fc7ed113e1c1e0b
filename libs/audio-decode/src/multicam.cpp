/*
 * Estimates how far each recording is shifted in time against the first. compute_multicam_offsets
 * decodes the paths, multicam_envelope reduces at most the first 30 seconds of each to loudness
 * values about 0.05 s apart, and best_lag slides one envelope along the other to find the best
 * match. Buckets and lag steps share that 0.05 s, so a lag in steps times 0.05 is an offset in
 * seconds.
 */
#include <cmath>
#include <limits>

#include "audio-decode/audio.h"
#include "audio-decode/waveform.h"

namespace audio_decode {

std::vector<float> multicam_envelope(std::span<const float> samples, double sample_rate) {
  // A recording that decodes to nothing has nothing to compare: an empty envelope.
  if (samples.empty()) return {};
  // Converting NaN or an out-of-range double to an integer is undefined, so the rate is brought
  // into the 32-bit range first.
  double clamped = std::isnan(sample_rate) ? 0.0 : std::fmin(std::fmax(sample_rate, 0.0), 4294967295.0);
  auto r = static_cast<std::uint32_t>(clamped);
  std::size_t n = samples.size();
  auto first30 = static_cast<std::size_t>(std::floor(30.0 * r));
  if (first30 < n) n = first30;
  // A rate of 0 makes first30 zero; one sample is still measured, so non-empty input gives a
  // non-empty envelope.
  if (n == 0) n = 1;
  auto window = static_cast<std::size_t>(static_cast<double>(r) * 0.05);
  if (window == 0) window = 1;
  // Rounded up so a partial last window gets a bucket: 30 s at 48 kHz is 1440000 samples in
  // windows of 2400, hence 600 buckets.
  std::size_t buckets = (n + window - 1) / window;
  if (buckets == 0) buckets = 1;
  return compute_waveform(samples, n, r, buckets).peaks;
}

std::int64_t lag_steps(double max_lag_seconds) {
  double l = std::round(max_lag_seconds / 0.05);
  if (!(l >= 1.0)) l = 1.0;  // NaN too
  if (l > 2147483647.0) l = 2147483647.0;
  return static_cast<std::int64_t>(l);
}

std::int64_t best_lag(std::span<const float> ref, std::span<const float> other, std::int64_t max_lag) {
  const auto t = static_cast<std::int64_t>(ref.size());
  const auto m = static_cast<std::int64_t>(other.size());
  std::int64_t best = 0;
  double best_score = -std::numeric_limits<double>::infinity();
  // Lags outside (-t, m) have no pair and are skipped anyway.
  std::int64_t lo = std::max(-max_lag, -(t - 1));
  std::int64_t hi = std::min(max_lag, m - 1);
  for (std::int64_t j = lo; j <= hi; ++j) {
    // Keeps both i and i + j in range: with t = 8, m = 9 and j = -3, i runs from 3 to 7.
    std::int64_t i0 = std::max<std::int64_t>(0, -j);
    std::int64_t i1 = std::min(t, m - j);
    if (i1 <= i0) continue;
    double dot = 0, rr = 0, oo = 0;
    for (std::int64_t i = i0; i < i1; ++i) {
      double a = ref[static_cast<std::size_t>(i)];
      double b = other[static_cast<std::size_t>(i + j)];
      dot += a * b;
      rr += a * a;
      oo += b * b;
    }
    // Dividing by the overlap's own energy makes loudness and overlap length comparable across
    // lags; the small term keeps silence from dividing by zero.
    double score = dot / (std::sqrt(rr) * std::sqrt(oo) + 1e-9);
    if (score > best_score) {
      best_score = score;
      best = j;
    }
  }
  return best;
}

json::Result<std::vector<double>> compute_multicam_offsets(const std::vector<std::string>& paths,
                                                             double max_lag_seconds) {
  if (paths.size() < 2) return std::vector<double>(paths.size(), 0.0);
  std::vector<std::vector<float>> envelopes;
  envelopes.reserve(paths.size());
  for (const auto& p : paths) {
    auto audio = decode_audio(p);
    if (!audio) return json::Error{audio.error()};
    envelopes.push_back(multicam_envelope(audio->samples, audio->sample_rate));
  }
  const std::int64_t l = lag_steps(max_lag_seconds);
  std::vector<double> out{0.0};
  for (std::size_t k = 1; k < envelopes.size(); ++k) {
    // An offset of 0 is still pushed, so out stays aligned with paths.
    if (envelopes[0].empty() || envelopes[k].empty()) {
      out.push_back(0.0);
      continue;
    }
    out.push_back(static_cast<double>(best_lag(envelopes[0], envelopes[k], l)) * 0.05);
  }
  return out;
}

}  // namespace audio_decode
