/*
 * Plans where to look for scene changes and narrows one down to a frame. A coarse pass takes
 * evenly spaced times over a span; the interval between two samples can then be expanded into
 * single frame times, and the decoded frames compared pair by pair for the largest change.
 * Unusable input gives empty lists, or index 0 from the comparison.
 */
#include "cv-analysis/scene_sampling.h"

#include <algorithm>
#include <cmath>

#include "cv-analysis/scene_detection.h"

namespace cv_analysis {

SceneSampling scene_sample_times(double start, double end, double min_step, std::size_t max_frames) {
  SceneSampling out;
  if (!std::isfinite(start) || !std::isfinite(end) || !(min_step > 0) || max_frames < 2) return out;
  start = std::max(0.0, start);
  const double span = end - start;
  if (!(span > min_step)) return out;
  // The step widens when the smallest one would need too many frames: 600 seconds at 0.25 with at
  // most 1200 frames gives 0.5.
  out.step = std::max(min_step, span / static_cast<double>(max_frames));
  for (std::size_t i = 0; i < max_frames; ++i) {
    const double t = start + static_cast<double>(i) * out.step;
    if (!(t < end)) break;
    out.times.push_back(t);
  }
  if (out.times.size() < 2) out.times.clear();
  return out;
}

std::vector<double> frames_between(double before, double after, double fps) {
  std::vector<double> out;
  if (!(fps > 0) || !std::isfinite(before) || !std::isfinite(after) || !(before < after)) return out;
  // Rounding to frame numbers first keeps the times on the frame grid: at 10 fps, 0.26 becomes
  // frame 3, so the list starts at 0.3.
  const auto first = static_cast<long long>(std::llround(std::max(0.0, before) * fps));
  const auto last = static_cast<long long>(std::llround(after * fps));
  for (long long k = first; k <= last; ++k) out.push_back(static_cast<double>(k) / fps);
  return out;
}

std::size_t sharpest_change(const std::vector<std::span<const std::uint8_t>>& frames) {
  if (frames.size() < 2) return 0;
  std::size_t best = 1;
  // Scores are not negative, so -1 lets the first pair win even at 0. The strict comparison below
  // keeps the earliest of equal scores.
  double best_score = -1;
  std::vector<float> previous = rgb_histogram(frames[0]);
  for (std::size_t i = 1; i < frames.size(); ++i) {
    std::vector<float> current = rgb_histogram(frames[i]);
    const double score = histogram_distance(previous, current) * (1 - std::min(frame_ssim(frames[i - 1], frames[i]), 1.0));
    if (score > best_score) {
      best_score = score;
      best = i;
    }
    previous = std::move(current);
  }
  return best;
}

}  // namespace cv_analysis
