#pragma once
// What the interface offers for each row of the effect table: a readable name, a group for the
// browser, and the labelled parameters of the row's effect descriptor (the ones effect_uniforms
// reads), each with the range its control spans. A parameter listed here is one the renderer
// reads, so a control that sets it changes the picture.

#include <string>
#include <string_view>
#include <vector>

namespace render_resolve {

struct EffectControl {
  enum class Kind { Number, Color };
  std::string name;  // the key under the effect instance's "params"
  std::string label;
  Kind kind = Kind::Number;
  double min = 0, max = 1, step = 0.01, def = 0;
  std::string def_color;  // "#rrggbb", for colours
};

// Whether an effect instance of the row's name is drawn: a row that is not an effect of its own
// (the matte row) is not offered.
bool effect_row_drawn(std::string_view row);

// The parameters of a table row (none for a row that is not drawn). Rows with descriptors of
// their own list their labelled parameters; the other rows share the generic set, of which they
// list what their shader `source` reads.
std::vector<EffectControl> effect_controls(std::string_view row, std::string_view source);

// "gaussian-blur" -> "Gaussian blur".
std::string effect_label(std::string_view row);

// The browser's group of an effect row: "Colour", "Blur", "Light", "Distort", "Stylise",
// "Weather and particles", "Text", "Face and body", "Openings and closings" or "Other".
std::string_view effect_group(std::string_view row);

// The browser's group of a transition row: "Dissolves and fades", "Slides and pushes", "Wipes",
// "Zooms and spins", "Shapes", "Glitches and light" or "Other".
std::string_view transition_group(std::string_view row);

}  // namespace render_resolve
