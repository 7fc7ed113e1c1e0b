#pragma once
// Where a picture layer lands in the frame: the 96-byte layer uniform block, the skew corners
// and the corner-pin homography. Pure functions.

#include <array>
#include <cstdint>
#include <optional>

#include "compositor-records/records.h"

namespace compositor {

// The layer uniform block as the shader reads it (std140, 96 bytes).
struct LayerUniforms {
  float resolution[2];
  float center[2];
  float size[2];
  float rotation_radians;
  float opacity;
  float flip_x;
  float flip_y;
  float use_homography;
  float padding;
  float h_inv0[4];
  float h_inv1[4];
  float h_inv2[4];
};
static_assert(sizeof(LayerUniforms) == 96);

using Corners = std::array<std::array<float, 2>, 4>;  // TL, TR, BL, BR in frame pixels

// The nine entries of the inverse of the unit-square-to-corners mapping, row by row, or nothing
// when it cannot be inverted.
std::optional<std::array<float, 9>> inverse_homography(const Corners& corners);

// The corners a layer's pin or skew gives, or nothing for plain placement.
std::optional<Corners> layer_corners(const TexturedLayer& layer, std::uint32_t frame_width, std::uint32_t frame_height);

LayerUniforms layer_uniforms(const TexturedLayer& layer, std::uint32_t frame_width, std::uint32_t frame_height);

// Whether placing the layer would copy its texture texel for texel: the texture is the frame's
// size and lands on it exactly (centred, its own size, upright, unflipped, unpinned) at full
// opacity. Such a layer's texture can stand for the placed picture.
bool places_texture_as_is(const TexturedLayer& layer, std::uint32_t texture_width, std::uint32_t texture_height,
                          std::uint32_t frame_width, std::uint32_t frame_height);

// Whether placing the layer takes one filtered fetch a pixel of an upright picture: not pinned,
// skewed or turned, drawn at a finite size of at least half the texture's a side (where the
// placement's footprint grid is that one fetch). Such a layer is drawn by the upright program,
// which gives the same picture for less work.
bool places_upright(const TexturedLayer& layer, std::uint32_t texture_width, std::uint32_t texture_height);

// A rectangle of frame pixels, rows from the top.
struct PixelArea {
  std::uint32_t x = 0, y = 0, width = 0, height = 0;
  bool operator==(const PixelArea&) const = default;
};

// The frame pixels the layer's placed picture can reach: the bounding box of its quad, widened
// by a pixel for the filtered edge and clipped to the frame (empty when it lands outside). A
// pinned quad that is not convex folds through the horizon and may reach anywhere: the whole
// frame, as for any value that is not finite.
PixelArea layer_area(const TexturedLayer& layer, std::uint32_t frame_width, std::uint32_t frame_height);

}  // namespace compositor
