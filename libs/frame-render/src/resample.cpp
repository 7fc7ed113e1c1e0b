// Separable triangle-filter resampling: a horizontal pass into floats over the needed columns,
// then a vertical pass over the needed rows, rounded to bytes.
#include "frame-render/resample.h"

#include <algorithm>
#include <cmath>

namespace frame_render {
namespace {

// Weight k belongs to source sample left + k, so the taps are one unbroken run and a zero weight
// still holds its place.
struct Taps {
  std::uint32_t left = 0;
  std::vector<float> weights;
};

// The taps of output sample `o` of `out` samples taken from `in` samples.
Taps taps_for(std::uint32_t o, std::uint32_t in, std::uint32_t out) {
  const float ratio = static_cast<float>(in) / static_cast<float>(out);
  // Shrinking widens the triangle so that every source sample counts; enlarging keeps it one
  // sample wide each side, which is plain linear interpolation.
  const float sratio = std::max(ratio, 1.0f);
  const float support = sratio;  // the triangle's support is 1
  const float centre = (static_cast<float>(o) + 0.5f) * ratio;
  const auto lo = static_cast<std::int64_t>(std::floor(centre - support));
  const auto hi = static_cast<std::int64_t>(std::ceil(centre + support));
  const std::int64_t left = std::clamp<std::int64_t>(lo, 0, std::int64_t(in) - 1);
  // The upper end is exclusive and at least left + 1, so there is always one tap or more, and none
  // lies outside the source.
  const std::int64_t right = std::clamp<std::int64_t>(hi, left + 1, std::int64_t(in));
  Taps t;
  t.left = static_cast<std::uint32_t>(left);
  float sum = 0;
  for (std::int64_t i = left; i < right; ++i) {
    // Sample i has its middle at i + 0.5, hence the half taken off the centre. For 4 samples to 2,
    // output 0 has centre 1 and reads samples 0 to 2 with weights 0.75, 0.75 and 0.25.
    const float d = std::fabs((static_cast<float>(i) - (centre - 0.5f)) / sratio);
    const float w = d < 1.0f ? 1.0f - d : 0.0f;
    t.weights.push_back(w);
    sum += w;
  }
  // Taps cut off at an edge would darken the border; dividing by the sum (1.75 in that example)
  // keeps a flat colour flat.
  if (sum > 0)
    for (auto& w : t.weights) w /= sum;
  return t;
}

}  // namespace

// The source is scaled as if to rw × rh, but only the window at (x0, y0) is computed. Taps are
// taken at full-picture positions, so the window matches a crop of the whole result. Pixels beyond
// that picture stay zero.
std::vector<std::uint8_t> resample_triangle_window(const std::uint8_t* src, std::uint32_t sw, std::uint32_t sh,
                                                   std::uint32_t rw, std::uint32_t rh, std::uint32_t x0,
                                                   std::uint32_t y0, std::uint32_t out_w, std::uint32_t out_h) {
  std::vector<std::uint8_t> out(std::size_t(out_w) * out_h * 4, 0);
  // Columns and rows of the window that exist in the resampled picture.
  const std::uint32_t cols = x0 < rw ? std::min(out_w, rw - x0) : 0;
  // The comparison comes first because the unsigned subtraction would wrap for a window starting
  // past the end.
  const std::uint32_t rows = y0 < rh ? std::min(out_h, rh - y0) : 0;
  if (cols == 0 || rows == 0) return out;
  std::vector<Taps> htaps(cols), vtaps(rows);
  for (std::uint32_t x = 0; x < cols; ++x) htaps[x] = taps_for(x0 + x, sw, rw);
  for (std::uint32_t y = 0; y < rows; ++y) vtaps[y] = taps_for(y0 + y, sh, rh);
  // Only the source rows the vertical taps reach are filtered horizontally.
  std::uint32_t first_row = sh, last_row = 0;
  for (const auto& t : vtaps) {
    first_row = std::min(first_row, t.left);
    last_row = std::max<std::uint32_t>(last_row, t.left + static_cast<std::uint32_t>(t.weights.size()));
  }
  // Row 0 of this buffer is source row first_row; last_row is exclusive.
  std::vector<float> mid(std::size_t(last_row - first_row) * cols * 4);
  for (std::uint32_t sy = first_row; sy < last_row; ++sy) {
    const std::uint8_t* row = src + std::size_t(sy) * sw * 4;
    float* m = mid.data() + std::size_t(sy - first_row) * cols * 4;
    for (std::uint32_t x = 0; x < cols; ++x) {
      const Taps& t = htaps[x];
      float acc[4] = {0, 0, 0, 0};
      for (std::size_t k = 0; k < t.weights.size(); ++k) {
        const std::uint8_t* p = row + (std::size_t(t.left) + k) * 4;
        for (int c = 0; c < 4; ++c) acc[c] += t.weights[k] * static_cast<float>(p[c]);
      }
      for (int c = 0; c < 4; ++c) m[x * 4 + c] = acc[c];
    }
  }
  for (std::uint32_t y = 0; y < rows; ++y) {
    const Taps& t = vtaps[y];
    // Output rows are out_w apart even when fewer columns are filled.
    std::uint8_t* o = out.data() + std::size_t(y) * out_w * 4;
    for (std::uint32_t x = 0; x < cols; ++x) {
      float acc[4] = {0, 0, 0, 0};
      for (std::size_t k = 0; k < t.weights.size(); ++k) {
        const float* p = mid.data() + (std::size_t(t.left - first_row + k) * cols + x) * 4;
        for (int c = 0; c < 4; ++c) acc[c] += t.weights[k] * p[c];
      }
      // The cast alone would truncate, turning 254.6 into 254.
      for (int c = 0; c < 4; ++c) o[x * 4 + c] = static_cast<std::uint8_t>(std::clamp(std::round(acc[c]), 0.0f, 255.0f));
    }
  }
  return out;
}

}  // namespace frame_render
