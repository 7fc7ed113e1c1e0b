/*
 * Carries a layout made for one canvas size over to another output size: the per-axis ratio scales
 * layer geometry, and its mean scales effect settings measured in pixels.
 */
#include "frame-render/output_scale.h"

#include <cmath>
#include <string_view>

namespace frame_render {

OutputScale output_scale(std::uint32_t canvas_width, std::uint32_t canvas_height, std::uint32_t width,
                         std::uint32_t height) {
  OutputScale s;
  // A zero canvas side skips the division and leaves that axis at its default.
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

// One factor for lengths without an axis: ratios 2 and 1 give 1.5.
float length_scale(OutputScale s) { return (s.x + s.y) / 2.0f; }

void scale_pixel_params(std::vector<compositor::EffectGroup>& groups, float k) {
  if (k == 1.0f || !std::isfinite(k)) return;
  struct PixelUniform {
    std::string_view shader, uniform;
  };
  static constexpr PixelUniform kPixels[] = {{"chromatic-aberration", "u_intensity"}, {"glitch", "u_amount"}};
  for (auto& group : groups)
    for (auto& pass : group)
      for (const auto& p : kPixels) {
        // Multiplies in place, so a second call on the same groups would scale twice.
        if (pass.shader != p.shader) continue;
        auto it = pass.uniforms.find(p.uniform);
        if (it == pass.uniforms.end()) continue;
        if (auto* v = std::get_if<float>(&it->second)) *v *= k;
      }
}

}  // namespace frame_render
