#pragma once
// Downscaling of RGBA frames with a separable triangle filter whose support widens with the
// reduction, so every source pixel contributes (a four-tap bilinear sampler would skip most
// pixels at large reductions and change the histograms).

#include <cstdint>
#include <span>
#include <vector>

namespace cv_analysis {

std::vector<std::uint8_t> resize_triangle(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                          std::uint32_t height, std::uint32_t new_width,
                                          std::uint32_t new_height);

// The size a frame takes when its longer side is brought down to max_side: each side
// round(side × max_side / longer), halves away from zero, at least 1. Frames within the bound
// keep their size.
struct FrameSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
FrameSize fit_longer_side(std::uint32_t width, std::uint32_t height, std::uint32_t max_side);

}  // namespace cv_analysis
