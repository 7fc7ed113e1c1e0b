#pragma once
// Subject crop: a box around each frame's edge-energy centroid (skin-coloured detail weighs
// more), the union of the boxes of several frames, and a rectangle of a target aspect centred on
// that union. Coordinates are fractions of the frame: x and widths of its width, y and heights of
// its height, from the top-left pixel.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace cv_analysis {

struct CropRect {
  double x = 0;
  double y = 0;
  double w = 0;
  double h = 0;
  friend bool operator==(const CropRect&, const CropRect&) = default;
};

// The fixed size of a frame's subject box: 0.42 of the width, and as tall as 9:16 of it.
inline constexpr double kSubjectBoxW = 0.42;
inline constexpr double kSubjectBoxH = 0.42 * 16.0 / 9.0;
// Width over height of the default target aspect 9:16.
inline constexpr double kDefaultAspectRatio = 9.0 / 16.0;

// The subject box of the fixed size centred on (cx, cy) and pushed inside the frame.
CropRect subject_box(double cx, double cy);

// The subject box of one RGBA frame; none for frames under 3 x 3, too few bytes or a flat frame.
std::optional<CropRect> subject_centroid(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                         std::uint32_t height);

// Width over height of an aspect text such as "9:16": the first two numbers of its ":"-separated
// pieces (pieces that are not numbers are skipped). Anything that does not give a positive finite
// ratio (too few numbers, a zero, a sign, inf or nan) gives 9:16.
double parse_aspect_ratio(std::string_view text);

// A rectangle of the target aspect, 1.2 times as wide as the union (0.35 to the full width),
// centred on it and kept inside the frame.
CropRect crop_to_aspect(const CropRect& box, std::string_view target_aspect);

// Frames laid end to end, each width x height x 4 bytes. None when there is no frame, too few
// bytes, or no frame shows a subject.
std::optional<CropRect> infer_subject_crop(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                           std::uint32_t height, std::size_t frame_count,
                                           std::string_view target_aspect);

// {"x":…,"y":…,"w":…,"h":…}, or null for none.
std::string write_crop_rect(const std::optional<CropRect>& rect);

}  // namespace cv_analysis
