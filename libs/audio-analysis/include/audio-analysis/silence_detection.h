#pragma once
// Silent stretches of a mono signal, as time ranges in seconds.

#include <span>
#include <vector>

namespace audio_analysis {

struct TimeRange {
  double start = 0;
  double end = 0;
  bool operator==(const TimeRange&) const = default;
};

struct SilenceParams {
  double thresholdRatio = 0.08;    // of the loudest window's RMS
  double minSilenceSeconds = 0.35;  // after padding
  double paddingSeconds = 0.05;     // added on both sides

  static constexpr SilenceParams defaults() { return {0.08, 0.35, 0.05}; }
  static constexpr SilenceParams speech_pauses() { return {0.12, 0.55, 0.08}; }
};

inline constexpr std::size_t kSilenceWindow = 2048;
inline constexpr std::size_t kSilenceHop = 1024;

// Windows of 2048 samples every 1024; a window ending exactly on the last sample is not taken.
// Never fails: an unusable input gives no ranges. The result is merged with a 0.15 s gap.
std::vector<TimeRange> detect_silence(std::span<const float> samples, double sample_rate,
                                      const SilenceParams& params, double duration);

// Stable sort by start, then joins a range whose start lies at most max_gap after the last
// output range's end.
std::vector<TimeRange> merge_ranges(std::vector<TimeRange> ranges, double max_gap);

}  // namespace audio_analysis
