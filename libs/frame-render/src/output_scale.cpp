#include "frame-render/output_scale.h"

namespace frame_render {

OutputScale output_scale(std::uint32_t canvas_width, std::uint32_t canvas_height, std::uint32_t width,
                         std::uint32_t height) {
  OutputScale s;
  if (canvas_width > 0) s.x = static_cast<float>(width) / static_cast<float>(canvas_width);
  if (canvas_height > 0) s.y = static_cast<float>(height) / static_cast<float>(canvas_height);
  return s;
}

render_resolve::LayerGeometry scale_geometry(render_resolve::LayerGeometry g, OutputScale s) {
  g.centerX *= s.x;
  g.centerY *= s.y;
  g.width *= s.x;
  g.height *= s.y;
  return g;
}

}  // namespace frame_render
