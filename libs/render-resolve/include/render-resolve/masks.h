#pragma once
// Element masks: the first active mask of an element turned into a canvas-sized RGBA bitmap
// that follows the layer's placement. The compositor feathers and inverts it. Which mask applies
// and its numbers are decided with the frame's plan (resolve_mask_shape); the bitmap is drawn
// once the layer's placement is known (draw_mask).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "render-resolve/element_params.h"

namespace render_resolve {

struct ResolvedMask {
  std::string key;  // the layer's key + ":mask"
  float feather = 0;
  bool inverted = false;
  std::vector<std::uint8_t> pixels;  // RGBA rows, top first; uncovered (0,0,0,0)
  std::uint32_t width = 1, height = 1;
};

// A freeform's anchor with its handles, relative to the anchor, in layer widths and heights
// from the layer's centre.
struct MaskPoint {
  float x = 0, y = 0, in_x = 0, in_y = 0, out_x = 0, out_y = 0;
  friend bool operator==(const MaskPoint&, const MaskPoint&) = default;
};

// The mask a layer is drawn through, in the layer's own proportions.
struct MaskShape {
  enum class Kind : std::uint8_t { Rectangle, Ellipse, Split, Freeform };
  Kind kind = Kind::Rectangle;
  float feather = 0;  // the compositor's soft edge; a split has none there
  bool inverted = false;
  float center_x = 0, center_y = 0;  // from the layer's centre, in layer widths and heights
  float rotation = 0;                // degrees
  float width = 0.6f, height = 0.6f;  // rectangles and ellipses, in layer widths and heights
  float split_edge = 0;              // a split's own soft edge, in layer pixels
  float scale = 1;                   // freeforms
  std::vector<MaskPoint> points;     // freeforms: at least three
  friend bool operator==(const MaskShape&, const MaskShape&) = default;
};

// The first mask that qualifies (in `masks`, then in params "masks") as far as it can be drawn;
// none when there is no such mask, the layer is then drawn unmasked.
std::optional<MaskShape> resolve_mask_shape(std::span<const ElementMask> masks, const ParamMap& params);

// The shape's bitmap for a layer placed on a canvas of the given size.
ResolvedMask draw_mask(std::string_view layer_key, const MaskShape& shape, const LayerPlacement& placement,
                       std::uint32_t canvas_width, std::uint32_t canvas_height);

// Both steps at once. None when no mask qualifies (in `masks`, then in params "masks") or the chosen one cannot be
// drawn; the layer is then drawn unmasked.
std::optional<ResolvedMask> resolve_element_masks(std::string_view layer_key,
                                                  std::span<const ElementMask> masks,
                                                  const ParamMap& params,
                                                  const LayerPlacement& placement,
                                                  std::uint32_t canvas_width,
                                                  std::uint32_t canvas_height);

}  // namespace render_resolve
