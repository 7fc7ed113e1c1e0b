#pragma once
// Where the assistant's placements land on the picture. The renderer reads a layer's position as
// canvas pixels from the canvas centre, so the placement words ("top right") and the fractions of
// the canvas that the planning rules give are turned into pixels here, with the layer's box kept
// inside the picture.

#include <cstdint>
#include <optional>
#include <string_view>

#include "agent-dispatch/planned_edits.h"

namespace agent_dispatch::edits {

struct Canvas {
  std::uint32_t width = 1, height = 1;
};
// The project's canvas as the renderer sizes it: a side of 0 counts as 1.
Canvas canvas_of(const project_model::Project& p);
// What is kept between a placed box and the picture's edge, the same on both axes.
double edge_margin(const Canvas& c);

// A layer's box about its position point, in canvas pixels.
struct LayerBox {
  double dx = 0, dy = 0;  // the box's centre from the position point
  double half_w = 0, half_h = 0;
};
// A title's box as the renderer estimates it from its words and look.
LayerBox title_box(const Canvas& c, const project_model::FreeMap& params);
// A picture's box at its scale. Its media's size is not known here; fitted to the canvas a
// picture is never wider or taller than the canvas, so at its scale it is at most that.
LayerBox picture_box(const Canvas& c, const project_model::FreeMap& params);
// A title's box for a text element, a picture's for any other.
LayerBox element_box(const Canvas& c, const project_model::TimelineElement& e);

// The sides placement words name on each axis: -1 left or top, 1 right or bottom, 0 the middle.
struct Sides {
  int x = 0, y = 0;
};
// "top right", "bottom-left corner", "centre" ...; none when a word names no place or two words
// name opposite sides.
std::optional<Sides> placement_sides(std::string_view words);

// The position on one axis (canvas pixels from the centre) that sets the box against the side
// with the margin, or centres it for side 0; none when the box has no room to move that way.
std::optional<double> against_side(int side, double extent, double offset, double half, double margin);
// The position moved just enough for the box to stay inside the picture with the margin; a box
// larger than that is centred.
double kept_inside(double pos, double extent, double offset, double half, double margin);

// The vertical position of a title set `fraction` of the canvas height below the centre
// (negative: above), kept inside the picture.
double title_y(const Canvas& c, const project_model::FreeMap& params, double fraction);

}  // namespace agent_dispatch::edits
