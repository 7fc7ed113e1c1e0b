#pragma once
// The programs most frames draw with, built before a frame asks for them. A software rasteriser
// compiles each program at its first draw, which costs a first frame about half a second on two
// cores: frames drawn in advance at the sizes a monitor shows pay that while the window starts.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "frame-render/frame_renderer.h"

namespace frame_render {

// One frame drawn ahead: its size, and the strength of the gaussian blur over its picture (as
// the effect's "intensity" parameter; every blur strength and size has programs of its own).
struct WarmUpFrame {
  std::uint32_t width = 0, height = 0;
  float blur = 0;
  // The whole composition (a placed picture, a title, a logo and a cross-dissolve), or the
  // blurred picture alone once those have been drawn at some size.
  bool composition = false;
};

// The frames drawn ahead of a monitor's first frame, the most needed first: the composition at
// a monitor's usual size with the default blur, then the strongest blur at that size and at
// the reduced sizes of playback.
std::vector<WarmUpFrame> common_warm_up_frames();

// Draws `frame` through the renderer's compositor and waits for the GPU to run it. Its pictures
// are small textures under keys of its own. The error text of a frame that failed.
std::optional<std::string> draw_warm_up_frame(FrameRenderer& renderer, const WarmUpFrame& frame);

}  // namespace frame_render
