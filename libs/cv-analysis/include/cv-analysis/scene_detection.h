#pragma once
// Analysis frames sent by the interface, the two frame measures (global luma SSIM, coarse RGB
// histogram) and scene-change detection over an ordered list of frames.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "json/json.h"

namespace cv_analysis {

struct CvFrameArgs {
  std::vector<std::uint8_t> rgba;  // R, G, B, A per pixel, row by row; the size is not checked
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double seconds = 0;
};

// An object with all four keys, or an array of exactly four items.
CvFrameArgs read_cv_frame(json::Node n, json::Ctx c);
std::vector<CvFrameArgs> read_cv_frames(json::Node n, json::Ctx c);
// An array of integers 0..255, read straight into bytes.
std::vector<std::uint8_t> read_byte_list(json::Node n, json::Ctx c);
// An array of numbers, each converted to f32.
std::vector<float> read_sample_list(json::Node n, json::Ctx c);

inline constexpr std::size_t kHistogramBins = 4096;

// Rec. 601 luma of one pixel in double precision.
inline double luma(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return 0.299 * r + 0.587 * g + 0.114 * b;
}
// One window over the whole frame; pixels compared by index as far as the shorter reaches;
// 1.0 when the shorter frame holds fewer than 64 pixels.
double frame_ssim(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);
// 16 levels per channel, red most significant; sampled every max(1, len / 48000) pixels and
// normalised by the sample count.
std::vector<float> rgb_histogram(std::span<const std::uint8_t> rgba);
// Euclidean distance of two histograms over the bins present in both, in double.
double histogram_distance(std::span<const float> a, std::span<const float> b);

struct SceneCut {
  std::string time;  // "m:ss"
  double seconds = 0;
  std::string description;
  double score = 0;
};

// "{minutes}:{seconds:02}", each part clamped to 0..4294967295.
std::string cut_time_text(double t);

std::vector<SceneCut> detect_scene_changes(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                           std::uint32_t height, std::span<const double> times,
                                           double histogram_threshold, double ssim_threshold,
                                           double min_gap_seconds);

// [{"time":…,"seconds":…,"description":…,"score":…}, …]
std::string write_scene_cuts(const std::vector<SceneCut>& cuts);

}  // namespace cv_analysis
