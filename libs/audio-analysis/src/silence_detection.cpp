/*
 * Finds quiet stretches by measuring the RMS of overlapping windows against a threshold relative
 * to the loudest one. A first pass over the samples stores each window's level, because the
 * threshold is known only once the loudest has been found; a second pass opens a range at the
 * first quiet window and closes it at the next loud one. The padded ranges that are long enough
 * then go through merging.
 */
#include "audio-analysis/silence_detection.h"

#include <algorithm>
#include <cmath>

namespace audio_analysis {

std::vector<TimeRange> detect_silence(std::span<const float> samples, double sample_rate,
                                      const SilenceParams& params, double duration) {
  const std::size_t n = samples.size();
  // The negated comparisons also reject NaN. With 2048 samples there is no window; 2049 give one.
  if (n == 0 || !(sample_rate > 0) || !(duration > 0) || n < kSilenceWindow + 1) return {};

  struct Window {
    double time;
    float rms;
  };
  std::vector<Window> windows;
  windows.reserve((n - kSilenceWindow) / kSilenceHop + 1);
  for (std::size_t k = 0; k * kSilenceHop + kSilenceWindow < n; ++k) {
    const float* p = samples.data() + k * kSilenceHop;
    // Single precision, in sample order: the thresholds are fixed on these exact energies.
    float sum = 0.0f;
    for (std::size_t i = 0; i < kSilenceWindow; ++i) sum += p[i] * p[i];
    const float rms = std::sqrt(sum * (1.0f / static_cast<float>(kSilenceWindow)));
    windows.push_back({static_cast<double>(k * kSilenceHop) / sample_rate, rms});
  }

  float loudest = 0.0f;
  for (const auto& w : windows) loudest = std::fmax(loudest, w.rms);  // NaN ignored
  // The floor of 0.0001 keeps the threshold above zero for a positive ratio, so a signal of
  // nothing but faint noise still counts as quiet.
  const double threshold = static_cast<double>(std::fmax(loudest, 0.0001f)) * params.thresholdRatio;

  std::vector<TimeRange> ranges;
  bool open = false;
  double start = 0;
  for (const auto& w : windows) {
    const bool quiet = static_cast<double>(w.rms) <= threshold;  // NaN compares false: loud
    if (quiet) {
      if (!open) {
        open = true;
        start = std::fmax(w.time - params.paddingSeconds, 0.0);
      }
    } else if (open) {
      const double end = std::fmin(w.time + params.paddingSeconds, duration);
      // Length is tested after padding and before merging, so two short pauses close together are
      // both dropped, not joined first.
      if (end - start >= params.minSilenceSeconds) ranges.push_back({start, end});
      open = false;
    }
  }
  if (open && duration - start >= params.minSilenceSeconds) ranges.push_back({start, duration});
  return merge_ranges(std::move(ranges), 0.15);
}

std::vector<TimeRange> merge_ranges(std::vector<TimeRange> ranges, double max_gap) {
  if (ranges.empty()) return {};
  std::stable_sort(ranges.begin(), ranges.end(),
                   [](const TimeRange& a, const TimeRange& b) { return a.start < b.start; });
  std::vector<TimeRange> out;
  out.reserve(ranges.size());
  out.push_back(ranges.front());
  for (std::size_t i = 1; i < ranges.size(); ++i) {
    const TimeRange& r = ranges[i];
    TimeRange& last = out.back();
    // With a gap of 0.15, {0, 1} and {1.1, 2} become {0, 2}. Overlapping ranges have a negative
    // gap and join too.
    if (r.start - last.end <= max_gap) {
      last.end = std::fmax(last.end, r.end);  // a NaN end leaves the existing end
    } else {
      out.push_back(r);
    }
  }
  return out;
}

}  // namespace audio_analysis
