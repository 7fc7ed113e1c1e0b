#pragma once
// Render parameters read from an element's flat parameter map: numbers, texts, the transform
// and the layer geometry it gives, colours, blend mode, the media source and the active mask.
// A missing or ill-typed value always gives the default.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "json/json.h"
#include "project-model/mask.h"
#include "project-model/media_assets.h"
#include "project-model/rules.h"
#include "render-resolve/keyframes.h"

namespace render_resolve {

using ParamMap = project_model::FreeMap;
using project_model::ElementMask;

// The value under key when it is a JSON number (any kind), as f32; else def. Text is never
// parsed. This is also the parameter reader of effects (param_f32).
float param_number(const ParamMap& params, std::string_view key, float def);
inline float param_f32(const ParamMap& params, std::string_view key, float def) {
  return param_number(params, key, def);
}
std::string param_string(const ParamMap& params, std::string_view key, std::string_view def);
float mask_param_number(const ElementMask& mask, std::string_view key, float def);

// The value under key when it is a JSON boolean, else none.
std::optional<bool> param_bool(const ParamMap& params, std::string_view key);
// The value under key, or null when absent.
const json::Value* param_value(const ParamMap& params, std::string_view key);

// "opacity" (default 1) animated under "opacity"; not clamped.
float element_opacity(const ParamMap& params, const std::optional<ElementAnimations>& animations,
                      Ticks t);

// Corners as frame fractions: top-left, top-right, bottom-left, bottom-right.
struct CornerPin {
  float tlX = 0, tlY = 0, trX = 1, trY = 0, blX = 0, blY = 1, brX = 1, brY = 1;
  friend bool operator==(const CornerPin&, const CornerPin&) = default;
};

struct ElementTransform {
  std::optional<CornerPin> cornerPin;
  float scaleX = 1, scaleY = 1;
  float positionX = 0, positionY = 0;  // canvas pixels from the canvas centre
  float rotate = 0;                    // degrees
  float skewX = 0, skewY = 0;          // degrees
  float anchorX = 0.5f, anchorY = 0.5f;
  friend bool operator==(const ElementTransform&, const ElementTransform&) = default;
};

// Where a layer sits on the canvas. Also the placement the mask resolver follows.
struct LayerGeometry {
  std::optional<CornerPin> cornerPin;
  float centerX = 0, centerY = 0;  // canvas pixels
  float width = 0, height = 0;     // never negative; a negative scale shows as a flip
  float rotation = 0;              // degrees, clockwise on screen
  float skewX = 0, skewY = 0;
  bool flipX = false, flipY = false;
  friend bool operator==(const LayerGeometry&, const LayerGeometry&) = default;
};
using LayerPlacement = LayerGeometry;

ElementTransform static_transform(const ParamMap& params);
ElementTransform element_transform(const ParamMap& params,
                                   const std::optional<ElementAnimations>& animations, Ticks t);
ElementTransform animate_transform(ElementTransform transform,
                                   const std::optional<ElementAnimations>& animations, Ticks t);

LayerGeometry fit_layer_geometry(std::uint32_t canvas_width, std::uint32_t canvas_height,
                                 std::uint32_t source_width, std::uint32_t source_height,
                                 const ElementTransform& transform);
// A text layer's box, estimated from its text parameters, placed by the transform given (the
// frame builder passes the transform at the frame's time, so keyed slides, zooms and turns move
// a title as they move every other layer). The text turns and scales about its position point;
// the anchor is not used. Without a transform, the element's static one.
LayerGeometry text_layer_geometry(std::uint32_t canvas_width, std::uint32_t canvas_height,
                                  const ParamMap& params, const ElementTransform& transform);
LayerGeometry text_layer_geometry(std::uint32_t canvas_width, std::uint32_t canvas_height,
                                  const ParamMap& params);

struct Color {
  float r = 0, g = 0, b = 0, a = 0;
  friend bool operator==(const Color&, const Color&) = default;
};

// The shared colour reader (base::parse_css_color) as fractions; a text it cannot read is opaque white.
Color parse_hex_color(std::string_view text);
Color element_color(const ParamMap& params);
Color element_background_color(const ParamMap& params);
// The compositor's blend mode number 0-16 of "blendMode"; 0 for anything unknown.
std::uint8_t element_blend_mode(const ParamMap& params);

// The file or URL feeding a media layer: mediaPaths of the candidates, the "url" parameter,
// then the project's asset list.
std::optional<std::string> element_media_source(std::span<const std::string> candidates, const ParamMap& params,
                                                const std::map<std::string, std::string, std::less<>>& media_paths,
                                                std::span<const project_model::MediaAsset> assets);

// The first mask of a known kind that is enabled (and, for a freeform, closed).
const ElementMask* first_active_mask(std::span<const ElementMask> masks);

}  // namespace render_resolve
