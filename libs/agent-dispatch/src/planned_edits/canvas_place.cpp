/*
 * Turns placement words and canvas fractions into layer positions, in pixels from the canvas
 * centre. A layer is first reduced to a box: half its size, plus how far its centre sits from its
 * position point. The axis functions then work on box edges and subtract that offset at the end,
 * so their result is a position to store. Nothing here keeps state.
 */
#include "canvas_place.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

#include "render-resolve/element_params.h"

namespace agent_dispatch::edits {
namespace {

// A logo or a title set against an edge keeps this share of the picture's shorter side from it,
// as broadcast pictures keep theirs inside the safe area.
constexpr double kEdgeShare = 0.04;

}  // namespace

Canvas canvas_of(const project_model::Project& p) {
  const auto& size = p.settings.canvasSize;
  return Canvas{std::max<std::uint32_t>(size.width, 1), std::max<std::uint32_t>(size.height, 1)};
}

double edge_margin(const Canvas& c) { return kEdgeShare * std::min(c.width, c.height); }

LayerBox title_box(const Canvas& c, const project_model::FreeMap& params) {
  render_resolve::ElementTransform at = render_resolve::static_transform(params);
  // With the position zeroed, the geometry's centre less the canvas centre is purely the text's
  // own offset, wherever the title now stands.
  at.positionX = 0;
  at.positionY = 0;
  const auto g = render_resolve::text_layer_geometry(c.width, c.height, params, at);
  return LayerBox{g.centerX - c.width / 2.0, g.centerY - c.height / 2.0, g.width / 2.0, g.height / 2.0};
}

LayerBox picture_box(const Canvas& c, const project_model::FreeMap& params) {
  const auto at = render_resolve::static_transform(params);
  // A negative scale would otherwise give a negative half size and widen the room computed from
  // it.
  return LayerBox{0, 0, std::fabs(at.scaleX) * c.width / 2.0, std::fabs(at.scaleY) * c.height / 2.0};
}

LayerBox element_box(const Canvas& c, const project_model::TimelineElement& e) {
  return e.type() == project_model::ElementKind::Text ? title_box(c, e.params()) : picture_box(c, e.params());
}

std::optional<Sides> placement_sides(std::string_view words) {
  Sides s;
  bool x_named = false, y_named = false, any = false;
  auto name = [](int& side, bool& named, int value) {
    // Repeating a side is harmless, but "top bottom" fails here; an axis left unnamed stays 0, so
    // "top centre" gives x 0, y -1.
    if (named && side != value) return false;
    side = value;
    named = true;
    return true;
  };
  std::size_t i = 0;
  while (i < words.size()) {
    if (!std::isalpha(static_cast<unsigned char>(words[i]))) {
      ++i;
      continue;
    }
    std::string word;
    for (; i < words.size() && std::isalpha(static_cast<unsigned char>(words[i])); ++i)
      word += static_cast<char>(std::tolower(static_cast<unsigned char>(words[i])));
    bool ok = true;
    if (word == "top" || word == "upper") ok = name(s.y, y_named, -1);
    else if (word == "bottom" || word == "lower") ok = name(s.y, y_named, 1);
    else if (word == "left") ok = name(s.x, x_named, -1);
    else if (word == "right") ok = name(s.x, x_named, 1);
    else if (word != "center" && word != "centre" && word != "middle" && word != "corner") return std::nullopt;
    if (!ok) return std::nullopt;
    any = true;
  }
  if (!any) return std::nullopt;
  return s;
}

std::optional<double> against_side(int side, double extent, double offset, double half, double margin) {
  if (side == 0) return -offset;
  // Extent 1080, margin 43.2 and half 100 leave room 396.8; side 1 with offset 10 gives 386.8.
  const double room = extent / 2 - margin - half;
  if (!(room > 0)) return std::nullopt;
  return side * room - offset;
}

double kept_inside(double pos, double extent, double offset, double half, double margin) {
  const double room = extent / 2 - margin - half;
  // This test also keeps the clamp's bounds in order, which std::clamp requires; zero room passes
  // and centres the box.
  if (!(room >= 0)) return -offset;
  return std::clamp(pos + offset, -room, room) - offset;
}

double title_y(const Canvas& c, const project_model::FreeMap& params, double fraction) {
  const LayerBox box = title_box(c, params);
  return kept_inside(fraction * c.height, c.height, box.dy, box.half_h, edge_margin(c));
}

}  // namespace agent_dispatch::edits
