/*
 * Measures a frame in a single pass that fills a luma histogram and sums each channel in linear
 * light. The black and white points are then read off the histogram by cumulative count, and the
 * means are the sums divided by the number of pixels counted. Luma is taken from the encoded
 * bytes, while the means use decoded values.
 */
#include "cv-analysis/color_measure.h"

#include <array>
#include <cmath>

#include "json/write.h"

namespace cv_analysis {
namespace {

double to_linear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

}  // namespace

std::optional<ColorMeasure> measure_frame_color(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                std::uint32_t height) {
  const std::uint64_t n = static_cast<std::uint64_t>(width) * height;
  if (n == 0 || rgba.size() < n * 4) return std::nullopt;
  // Decodes each of the 256 byte values once, so the pixel loop needs no pow.
  std::array<double, 256> linear{};
  for (int i = 0; i < 256; ++i) linear[static_cast<std::size_t>(i)] = to_linear(i / 255.0);
  // Luma in 1/1024 steps: a histogram is exact enough for a percentile and needs no sort.
  std::array<std::uint64_t, 1025> hist{};
  double sr = 0, sg = 0, sb = 0;
  std::uint64_t counted = 0;
  for (std::uint64_t i = 0; i < n; ++i) {
    const std::uint8_t* p = &rgba[i * 4];
    if (p[3] == 0) continue;
    const double luma = (0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2]) / 255.0;
    // White has luma 1.0 and lands in bin 1024, hence 1025 bins.
    ++hist[static_cast<std::size_t>(std::lround(luma * 1024))];
    sr += linear[p[0]];
    sg += linear[p[1]];
    sb += linear[p[2]];
    ++counted;
  }
  if (counted == 0) return std::nullopt;
  // Gives the first bin where the running count exceeds the share. With 300 counted pixels the low
  // share wants 1.5, so the second darkest pixel sets black, and the high share wants 298.5, so
  // the 299th sets white.
  const auto at_share = [&](double share) {
    const double want = share * static_cast<double>(counted);
    std::uint64_t seen = 0;
    for (std::size_t b = 0; b < hist.size(); ++b) {
      seen += hist[b];
      if (static_cast<double>(seen) > want) return static_cast<double>(b) / 1024.0;
    }
    return 1.0;
  };
  ColorMeasure m;
  m.black = at_share(kLevelsClip);
  m.white = at_share(1 - kLevelsClip);
  const double c = static_cast<double>(counted);
  m.mean_r = sr / c;
  m.mean_g = sg / c;
  m.mean_b = sb / c;
  return m;
}

std::string write_color_measure(const std::optional<ColorMeasure>& m) {
  if (!m) return "null";
  std::string out;
  json::Writer w(out);
  w.open_object().key("black").f64(m->black).key("white").f64(m->white).key("meanLinear").open_array();
  w.f64(m->mean_r).f64(m->mean_g).f64(m->mean_b).close_array().close_object();
  return out;
}

}  // namespace cv_analysis
