#pragma once
// Element masks: the first active mask of an element turned into a canvas-sized RGBA bitmap
// that follows the layer's placement. The compositor feathers and inverts it.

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

// None when no mask qualifies (in `masks`, then in params "masks") or the chosen one cannot be
// drawn; the layer is then drawn unmasked.
std::optional<ResolvedMask> resolve_element_masks(std::string_view layer_key,
                                                  std::span<const ElementMask> masks,
                                                  const ParamMap& params,
                                                  const LayerPlacement& placement,
                                                  std::uint32_t canvas_width,
                                                  std::uint32_t canvas_height);

}  // namespace render_resolve
