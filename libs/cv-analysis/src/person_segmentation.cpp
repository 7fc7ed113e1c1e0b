/*
 * Averages the four corner pixels, ignoring alpha, and picks a key colour with a fixed tolerance
 * for each outcome. Green is tested before white, and the mean itself is used when neither fits.
 */
#include "cv-analysis/person_segmentation.h"

#include <cmath>
#include <cstdio>

#include "json/write.h"

namespace cv_analysis {

std::string_view key_method_name(KeyMethod m) {
  switch (m) {
    case KeyMethod::GreenScreen: return "green_screen";
    case KeyMethod::WhiteWall: return "white_wall";
    case KeyMethod::CornerChroma: break;
  }
  return "corner_chroma";
}

namespace {
int channel_byte(double mean) {
  const double r = std::round(mean);  // halves away from zero
  return r < 0 ? 0 : r > 255 ? 255 : static_cast<int>(r);
}
}  // namespace

std::optional<KeyBackground> detect_key_background(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                   std::uint32_t height) {
  if (width == 0 || height == 0) return std::nullopt;
  const std::size_t w = width, h = height;
  // Dividing the buffer length avoids the product w * h * 4, which could overflow for huge sizes.
  if (rgba.size() / 4 / w < h) return std::nullopt;
  // In a frame one pixel wide or high some corners coincide, but four samples are still summed, so
  // the factor 0.25 holds.
  const std::size_t corners[4] = {0, w - 1, w * (h - 1), w * h - 1};
  double sum[3] = {0, 0, 0};
  for (std::size_t p : corners)
    for (int ch = 0; ch < 3; ++ch) sum[ch] += rgba[p * 4 + static_cast<std::size_t>(ch)];
  const double r = sum[0] * 0.25, g = sum[1] * 0.25, b = sum[2] * 0.25;
  // The order matters: a mean of (202, 255, 202) passes both tests and counts as green.
  if (g > 1.25 * r && g > 90 && g > 1.15 * b) return KeyBackground{"#00FF00", 0.3, KeyMethod::GreenScreen};
  if (r > 200 && g > 200 && b > 200) return KeyBackground{"#FFFFFF", 0.2, KeyMethod::WhiteWall};
  char text[8];
  // Seven characters and the terminator fill the buffer exactly, because channel_byte keeps each
  // value to two hex digits.
  std::snprintf(text, sizeof text, "#%02X%02X%02X", channel_byte(r), channel_byte(g), channel_byte(b));
  return KeyBackground{text, 0.28, KeyMethod::CornerChroma};
}

std::string write_key_background(const std::optional<KeyBackground>& k) {
  if (!k) return "null";
  std::string out;
  {
    json::Writer w(out);
    w.open_object().key("color").str(k->color).key("tolerance").f64(k->tolerance);
    w.key("method").str(key_method_name(k->method)).close_object();
  }
  return out;
}

}  // namespace cv_analysis
