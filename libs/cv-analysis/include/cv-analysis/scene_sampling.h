#pragma once
// Scene changes found in a video file by the back end itself, planned apart from the decoding:
// the times to sample, the frames where a change found between two samples may lie, and which
// of them starts the new scene.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace cv_analysis {

struct SceneSampling {
  double step = 0;
  std::vector<double> times;  // from start, `step` apart, below end
};

// Samples of [start, end) every `min_step` seconds, the step widened so that at most
// `max_frames` are taken. Empty for a span that is not finite or has no room for two samples.
SceneSampling scene_sample_times(double start, double end, double min_step, std::size_t max_frames);

// The times of the frames from the one shown at `before` to the one shown at `after`, both
// included, at `fps` (frame k is shown from k / fps on). Empty unless before < after.
std::vector<double> frames_between(double before, double after, double fps);

// Of consecutive frames of one size, the index of the first frame of the new scene: the later
// frame of the pair that differs most (histogram distance times one minus the SSIM). 0 for
// fewer than two frames.
std::size_t sharpest_change(const std::vector<std::span<const std::uint8_t>>& frames);

}  // namespace cv_analysis
