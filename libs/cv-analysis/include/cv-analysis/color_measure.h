#pragma once
// What automatic levels and white balance read of a frame: the luma below which and above
// which a small share of the pixels lie (the frame's black and white points), and the mean
// colour in linear light (grey-world white balance takes it to be neutral).

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace cv_analysis {

struct ColorMeasure {
  double black = 0;  // Rec. 709 luma of the sRGB values, 0..1, at the low percentile
  double white = 1;  // at the high percentile
  double mean_r = 0, mean_g = 0, mean_b = 0;  // linear light, 0..1
  friend bool operator==(const ColorMeasure&, const ColorMeasure&) = default;
};

// The share of pixels each point leaves outside: 0.5 % at either end, so a few hot or dead
// pixels do not decide the range.
inline constexpr double kLevelsClip = 0.005;

// None for a zero size or fewer than width x height x 4 bytes. Transparent pixels are left out;
// a frame with none left gives none.
std::optional<ColorMeasure> measure_frame_color(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                std::uint32_t height);

// {"black":…,"white":…,"meanLinear":[r,g,b]}, or null for none.
std::string write_color_measure(const std::optional<ColorMeasure>& m);

}  // namespace cv_analysis
