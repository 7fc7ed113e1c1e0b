#pragma once
// A frame drawn at another size than its canvas: the project places everything in canvas
// pixels, so every placement is scaled from the canvas to the size drawn.

#include <cstdint>
#include <vector>

#include "compositor-records/records.h"
#include "render-resolve/element_params.h"

namespace frame_render {

struct OutputScale {
  float x = 1, y = 1;
};

// Drawn size over canvas size, per axis (1 for an empty canvas side).
OutputScale output_scale(std::uint32_t canvas_width, std::uint32_t canvas_height, std::uint32_t width,
                         std::uint32_t height);

// A placement in canvas pixels, in the pixels of the size drawn: centre and size scale, corner
// pins (frame fractions), angles and flips stay.
render_resolve::LayerGeometry scale_geometry(render_resolve::LayerGeometry g, OutputScale s);

// One factor for lengths that have no axis (a shift, a feather): the mean of the two.
float length_scale(OutputScale s);

// Effect parameters given in pixels of the canvas, in pixels of the size drawn, so that a frame
// drawn smaller looks as the canvas-sized one does, only softer: the shift of
// "chromatic-aberration" and of "glitch". The blur is resolved at the size drawn already.
void scale_pixel_params(std::vector<compositor::EffectGroup>& groups, float k);

}  // namespace frame_render
