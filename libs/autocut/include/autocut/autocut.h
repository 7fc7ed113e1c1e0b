#pragma once
// The stretches an automatic cut would remove: silence, speech pauses, a picture that does not
// change, or both.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "audio-analysis/silence_detection.h"

namespace autocut {

using audio_analysis::TimeRange;

enum class AutocutMode : std::uint8_t { Silence = 0, SpeechPauses = 1, Vision = 2, Combined = 3, Multimodal = 4 };

// Trims Unicode white space, lower-cases ASCII letters only, then compares exactly.
std::optional<AutocutMode> parse_autocut_mode(std::string_view text);

struct VisionFrame {
  std::optional<std::vector<std::uint8_t>> rgba;  // none: the frame could not be read
  double seconds = 0;
};

struct VisionCutParams {
  double histogramDistanceThreshold = 0.42;
  double ssimThreshold = 0.72;
  double minStaticSeconds = 2.5;
  double markBeforeSeconds = 0.5;
  double markAfterSeconds = 1.5;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

std::vector<TimeRange> smart_autocut(std::span<const float> samples, double sample_rate, AutocutMode mode,
                                     const std::optional<std::vector<VisionFrame>>& frames,
                                     const VisionCutParams& params, double duration);

// Pixel path when every frame carries exactly width × height × 4 bytes, else marks around every
// frame's time.
std::vector<TimeRange> vision_cut_ranges(const std::vector<VisionFrame>& frames, const VisionCutParams& params,
                                         double duration);

// Clamps to 0..duration (NaN start 0, NaN end the duration), keeps ranges longer than 0.1 s,
// then sorts and merges with a 0.2 s gap.
std::vector<TimeRange> merge_cut_ranges(std::vector<TimeRange> ranges, double duration);

}  // namespace autocut
