/*
 * Resizes in two passes, columns first and then rows, using filter weights worked out once per
 * output column and once per output row. The intermediate image stays in floats, so rounding to
 * bytes happens only once, at the end. A separate helper computes target sizes without touching
 * pixels.
 */
#include "cv-analysis/image_resize.h"

#include <algorithm>
#include <cmath>

namespace cv_analysis {
namespace {

// The taps of one output position: the first source index and the normalised weights.
struct Taps {
  std::size_t first = 0;
  std::vector<float> weights;
};

// Going from 4 to 2, output 0 has its centre at 1 and a support of 2, so the range -1..3 is cut to
// sources 0, 1 and 2. Their weights 0.75, 0.75 and 0.25 are divided by 1.75. When enlarging, the
// scale stays at 1 and the filter blends neighbouring pixels.
std::vector<Taps> triangle_taps(std::uint32_t src, std::uint32_t dst) {
  const double ratio = static_cast<double>(src) / dst;
  const double scale = std::max(ratio, 1.0);  // the support widens with the reduction
  const double support = scale;
  std::vector<Taps> out(dst);
  for (std::uint32_t x = 0; x < dst; ++x) {
    const double center = (x + 0.5) * ratio;
    const auto lo = static_cast<std::int64_t>(std::floor(center - support));
    const auto hi = static_cast<std::int64_t>(std::ceil(center + support));
    const std::int64_t left = std::max<std::int64_t>(lo, 0);
    const std::int64_t right = std::min<std::int64_t>(hi, src);
    Taps& t = out[x];
    t.first = static_cast<std::size_t>(left);
    double sum = 0;
    for (std::int64_t i = left; i < right; ++i) {
      const double d = std::fabs((i + 0.5 - center) / scale);
      const double w = d < 1.0 ? 1.0 - d : 0.0;
      t.weights.push_back(static_cast<float>(w));
      sum += w;
    }
    // The weights must add up to 1 even where the frame edge cuts taps off; otherwise the borders
    // would darken.
    if (sum > 0)
      for (float& w : t.weights) w = static_cast<float>(w / sum);
  }
  return out;
}

}  // namespace

std::vector<std::uint8_t> resize_triangle(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                          std::uint32_t height, std::uint32_t new_width,
                                          std::uint32_t new_height) {
  // A zero side or a buffer too short for the source size gives an empty result. This check also
  // keeps the ratio in triangle_taps from dividing by zero.
  if (width == 0 || height == 0 || new_width == 0 || new_height == 0 ||
      rgba.size() < static_cast<std::size_t>(width) * height * 4)
    return {};
  const auto cols = triangle_taps(width, new_width);
  const auto rows = triangle_taps(height, new_height);

  // Horizontal pass into floats (height × new_width), then the vertical pass.
  std::vector<float> mid(static_cast<std::size_t>(height) * new_width * 4);
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* src = rgba.data() + static_cast<std::size_t>(y) * width * 4;
    float* dst = mid.data() + static_cast<std::size_t>(y) * new_width * 4;
    for (std::uint32_t x = 0; x < new_width; ++x) {
      const Taps& t = cols[x];
      float acc[4] = {0, 0, 0, 0};
      const std::uint8_t* p = src + t.first * 4;
      for (float w : t.weights) {
        // Alpha is filtered like the colours, which are not weighted by it.
        for (int ch = 0; ch < 4; ++ch) acc[ch] += w * p[ch];
        p += 4;
      }
      for (int ch = 0; ch < 4; ++ch) dst[x * 4 + ch] = acc[ch];
    }
  }
  std::vector<std::uint8_t> out(static_cast<std::size_t>(new_width) * new_height * 4);
  const std::size_t stride = static_cast<std::size_t>(new_width) * 4;
  std::vector<float> acc(stride);
  for (std::uint32_t y = 0; y < new_height; ++y) {
    const Taps& t = rows[y];
    std::fill(acc.begin(), acc.end(), 0.0f);
    // Rows of mid are stride floats long, so the vertical pass adds whole weighted rows and walks
    // memory in order.
    const float* p = mid.data() + t.first * stride;
    for (float w : t.weights) {
      for (std::size_t i = 0; i < stride; ++i) acc[i] += w * p[i];
      p += stride;
    }
    std::uint8_t* dst = out.data() + y * stride;
    for (std::size_t i = 0; i < stride; ++i)
      dst[i] = static_cast<std::uint8_t>(std::clamp(std::round(acc[i]), 0.0f, 255.0f));
  }
  return out;
}

// 1920 x 1080 with max_side 640 has a factor of 1/3 and gives 640 x 360. For 4000 x 3 with
// max_side 100 the short side comes to 0.075, rounds to 0 and is raised to 1.
FrameSize fit_longer_side(std::uint32_t width, std::uint32_t height, std::uint32_t max_side) {
  const std::uint32_t longer = std::max(width, height);
  if (width == 0 || height == 0 || longer <= max_side) return {width, height};
  const double factor = static_cast<double>(max_side) / longer;
  auto side = [&](std::uint32_t v) {
    const double r = std::fmin(std::fmax(std::round(v * factor), 0.0), 4294967295.0);
    return std::max<std::uint32_t>(static_cast<std::uint32_t>(r), 1);
  };
  return {side(width), side(height)};
}

}  // namespace cv_analysis
