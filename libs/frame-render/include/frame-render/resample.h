#pragma once
// Resampling with a triangle (linear) filter whose support widens when shrinking, computed
// only over a window of the resampled picture.

#include <cstdint>
#include <vector>

namespace frame_render {

// The window (x0, y0, out_w x out_h) of `src` (sw x sh RGBA) resampled to rw x rh.
std::vector<std::uint8_t> resample_triangle_window(const std::uint8_t* src, std::uint32_t sw, std::uint32_t sh,
                                                   std::uint32_t rw, std::uint32_t rh, std::uint32_t x0,
                                                   std::uint32_t y0, std::uint32_t out_w, std::uint32_t out_h);

}  // namespace frame_render
