/*
 * Turns an element's loosely typed parameters into the geometry, colours, blend mode, media source
 * and mask that a layer is drawn with. The typed readers come first and give the caller's fallback
 * when a key is missing or holds another kind of value; the element resolvers built on them take
 * key and default from the rows of element_param. A transform is made in two steps, static values
 * and then animation over them, and goes on to the functions that place a fitted picture or an
 * estimated title box on the canvas. Many rows are looked up once and kept by reference in
 * function-local statics, so the table must outlive them.
 */
#include "render-resolve/element_params.h"

#include "element-params/param_table.h"

#include "base/css_color.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace render_resolve {

using json::Kind;
using json::Node;
using json::Value;
using element_params::element_param;
using element_params::ElementParam;

// The pointer aims into the map, so it holds only as long as that entry does. Null means the key
// is absent, which a caller can thus tell from a value of the wrong kind.
const Value* param_value(const ParamMap& params, std::string_view key) {
  auto it = params.find(key);
  return it == params.end() ? nullptr : &it->second;
}

// Nothing is converted: a string such as "12" is not a number here and gives def.
float param_number(const ParamMap& params, std::string_view key, float def) {
  const Value* v = param_value(params, key);
  if (!v) return def;
  Node n(*v);
  if (!n.is_number()) return def;
  return static_cast<float>(n.f());
}

// A stored empty string is returned as it is; only a missing key or another kind gives def.
std::string param_string(const ParamMap& params, std::string_view key, std::string_view def) {
  const Value* v = param_value(params, key);
  if (v) {
    Node n(*v);
    if (n.kind() == Kind::String) return std::string(n.s());
  }
  return std::string(def);
}

// Three outcomes: callers compare the result with true or with false to choose which way a missing
// or mistyped flag falls.
std::optional<bool> param_bool(const ParamMap& params, std::string_view key) {
  const Value* v = param_value(params, key);
  if (!v) return std::nullopt;
  Node n(*v);
  if (n.kind() != Kind::Bool) return std::nullopt;
  return n.b();
}

float mask_param_number(const ElementMask& mask, std::string_view key, float def) {
  return param_number(mask.params, key, def);
}

// The stored or default opacity is what the animation falls back to, so an element without an
// opacity channel keeps it. The result is not clamped here.
float element_opacity(const ParamMap& params, const std::optional<ElementAnimations>& animations,
                      Ticks t) {
  const ElementParam& row = element_param("opacity");
  float o = param_number(params, row.key, static_cast<float>(row.def));
  return static_cast<float>(animated_param(animations, row.key, t, o));
}

namespace {

// A number or a text row of the table read with the row's default.
float row_number(const ParamMap& params, const ElementParam& row) {
  return param_number(params, row.key, static_cast<float>(row.def));
}
std::string row_string(const ParamMap& params, const ElementParam& row) {
  return param_string(params, row.key, row.text_def);
}

// A number of a record with its row of the table.
template <class Of>
struct NumberField {
  // A pointer to member lets one loop read or animate a whole list of fields, and the row's key
  // serves both the parameter and the animation channel.
  float Of::*member;
  const ElementParam& row;
};

// The numeric transform fields, in the order they are animated.
const std::array<NumberField<ElementTransform>, 9>& transform_fields() {
  using X = ElementTransform;
  static const std::array<NumberField<X>, 9> fields{{
      {&X::positionX, element_param("transform.positionX")}, {&X::positionY, element_param("transform.positionY")},
      {&X::scaleX, element_param("transform.scaleX")},       {&X::scaleY, element_param("transform.scaleY")},
      {&X::rotate, element_param("transform.rotate")},       {&X::skewX, element_param("transform.skewX")},
      {&X::skewY, element_param("transform.skewY")},         {&X::anchorX, element_param("transform.anchorX")},
      {&X::anchorY, element_param("transform.anchorY")},
  }};
  return fields;
}

// Asked for only once a pin is on, as the corners are read only then.
const std::array<NumberField<CornerPin>, 8>& corner_fields() {
  using P = CornerPin;
  static const std::array<NumberField<P>, 8> fields{{
      {&P::tlX, element_param("transform.cornerPin.tlX")}, {&P::tlY, element_param("transform.cornerPin.tlY")},
      {&P::trX, element_param("transform.cornerPin.trX")}, {&P::trY, element_param("transform.cornerPin.trY")},
      {&P::blX, element_param("transform.cornerPin.blX")}, {&P::blY, element_param("transform.cornerPin.blY")},
      {&P::brX, element_param("transform.cornerPin.brX")}, {&P::brY, element_param("transform.cornerPin.brY")},
  }};
  return fields;
}

// Writes each listed field, so a missing parameter becomes the table's default and not the value
// the record was constructed with.
template <class Of, std::size_t N>
void read_fields(Of& into, const std::array<NumberField<Of>, N>& fields, const ParamMap& params) {
  for (const auto& f : fields) into.*f.member = row_number(params, f.row);
}

// The field's current value is passed as the static one, so a field without a channel comes
// through unchanged. This must therefore run after read_fields.
template <class Of, std::size_t N>
void animate_fields(Of& into, const std::array<NumberField<Of>, N>& fields, const ElementAnimations* a, Ticks t) {
  for (const auto& f : fields) into.*f.member = static_cast<float>(animated_param(a, f.row.key, t, into.*f.member));
}

}  // namespace

ElementTransform static_transform(const ParamMap& params) {
  ElementTransform x;
  // An empty map skips the table and returns the record's own initial values, so those have to
  // agree with the table's defaults for both routes to mean the same.
  if (params.empty()) return x;
  static const ElementParam& pin_on = element_param("transform.cornerPin.enabled");
  // A missing or non-boolean flag compares unequal to true and leaves the pin unset.
  if (param_bool(params, pin_on.key) == true) {
    CornerPin p;
    read_fields(p, corner_fields(), params);
    x.cornerPin = p;
  }
  read_fields(x, transform_fields(), params);
  return x;
}

ElementTransform element_transform(const ParamMap& params,
                                   const std::optional<ElementAnimations>& animations, Ticks t) {
  return animate_transform(static_transform(params), animations, t);
}

// Takes the transform by value, so a caller can keep one static transform and animate a fresh copy
// of it for each time.
ElementTransform animate_transform(ElementTransform x,
                                   const std::optional<ElementAnimations>& animations, Ticks t) {
  if (!animations || animations->channels.empty()) return x;
  const ElementAnimations* a = &*animations;
  animate_fields(x, transform_fields(), a, t);
  // Corner channels count only when the static parameters switched the pin on; keyframes cannot
  // switch it on.
  if (x.cornerPin) animate_fields(*x.cornerPin, corner_fields(), a, t);
  return x;
}

namespace {

// Pi / 180, as the transforms hold their rotation in degrees.
constexpr float kDegToRad = 0.017453292f;

// R(theta) * (x, y).
void rotate(float theta, float x, float y, float& ox, float& oy) {
  float c = std::cos(theta), s = std::sin(theta);
  ox = c * x - s * y;
  oy = s * x + c * y;
}

}  // namespace

// Fits the source inside the canvas with its aspect kept, then scales and rotates it about its
// anchor. A 1000x1000 source on a 1920x1080 canvas has fit = min(1.92, 1.08) = 1.08 and so a base
// of 1080x1080. With anchorX 0, scaleX 2 and no offset or rotation, the pivot is at 960 - 540 =
// 420 and the centre at 420 + 1080 = 1500, so the left edge stays at 420 while the width grows to
// 2160.
LayerGeometry fit_layer_geometry(std::uint32_t canvas_width, std::uint32_t canvas_height,
                                 std::uint32_t source_width, std::uint32_t source_height,
                                 const ElementTransform& x) {
  // A source side of 0 counts as 1, which keeps the divisions below defined.
  const float sw = static_cast<float>(std::max<std::uint32_t>(source_width, 1));
  const float sh = static_cast<float>(std::max<std::uint32_t>(source_height, 1));
  const float cw = static_cast<float>(canvas_width), ch = static_cast<float>(canvas_height);
  const float fit = std::fmin(cw / sw, ch / sh);
  const float base_x = sw * fit, base_y = sh * fit;
  const float size_x = base_x * x.scaleX, size_y = base_y * x.scaleY;
  const float px = cw / 2 + x.positionX, py = ch / 2 + x.positionY;
  const float ax = x.anchorX - 0.5f, ay = x.anchorY - 0.5f;
  // The pivot is taken on the unscaled box, while dx and dy below use the scaled one. That
  // difference is what holds the anchor point still when the scale changes.
  const float pivot_x = px + ax * base_x, pivot_y = py + ay * base_y;
  const float dx = ax * size_x, dy = ay * size_y;
  float rx, ry;
  rotate(x.rotate * kDegToRad, dx, dy, rx, ry);
  LayerGeometry g;
  g.cornerPin = x.cornerPin;
  g.centerX = pivot_x - rx;
  g.centerY = pivot_y - ry;
  // Sizes are given out positive and the sign of the scale moves to the flip flags. The offsets
  // above used the signed sizes, so a flip mirrors about the anchor.
  g.width = std::fabs(size_x);
  g.height = std::fabs(size_y);
  g.flipX = size_x < 0;
  g.flipY = size_y < 0;
  g.rotation = x.rotate;
  g.skewX = x.skewX;
  g.skewY = x.skewY;
  return g;
}

namespace {

// The rows a title's box is estimated from.
struct TextRows {
  // Filled by position in text_rows, so the order of these members and of the initialisers there
  // must change together.
  const ElementParam &content, &font_size, &line_height, &align;
  const ElementParam &box, &box_color, &pad_x, &pad_y, &offset_x, &offset_y;
};
const TextRows& text_rows() {
  static const TextRows rows{element_param("content"),           element_param("fontSize"),
                             element_param("lineHeight"),        element_param("textAlign"),
                             element_param("background.enabled"), element_param("background.color"),
                             element_param("background.paddingX"), element_param("background.paddingY"),
                             element_param("background.offsetX"), element_param("background.offsetY")};
  return rows;
}

}  // namespace

// Places the title by its static transform only; a caller with animations passes the animated
// transform to the other overload.
LayerGeometry text_layer_geometry(std::uint32_t canvas_width, std::uint32_t canvas_height,
                                  const ParamMap& params) {
  return text_layer_geometry(canvas_width, canvas_height, params, static_transform(params));
}

// Estimates the title's box from character counts, without measuring any font, in coordinates
// relative to the title's position, and then scales, rotates and moves it onto the canvas.
LayerGeometry text_layer_geometry(std::uint32_t canvas_width, std::uint32_t canvas_height,
                                  const ParamMap& params, const ElementTransform& x) {
  const TextRows& r = text_rows();
  const std::string content = row_string(params, r.content);
  const float font_size = row_number(params, r.font_size);
  const float line_height = row_number(params, r.line_height);
  const std::string align = row_string(params, r.align);

  // There is always one line, and each newline adds another: "ab\ncde" gives 2 lines and a longest
  // line of 3.
  std::size_t line_count = 1, max_chars = 0, chars = 0;
  for (unsigned char c : content) {
    if (c == '\n') {
      max_chars = std::max(max_chars, chars);
      chars = 0;
      ++line_count;
    } else if ((c & 0xC0) != 0x80) {
      ++chars;  // one Unicode scalar value per lead byte
    }
  }
  // The last line has no newline to close it, so its count is merged here. Empty content counts as
  // one character.
  max_chars = std::max<std::size_t>(std::max(max_chars, chars), 1);

  // One unit of font size is a ninetieth of the canvas height: at 1080 a size of 15 is 180 pixels.
  // Three characters are then 0.55 * 180 * 3 = 297 wide, and the width never drops below one
  // font_px.
  const float font_px = static_cast<float>(canvas_height) / 90 * font_size;
  const float w = std::max(0.55f * font_px * static_cast<float>(max_chars), font_px);
  const float h = line_height * font_px * static_cast<float>(line_count);
  // The left edge relative to the title's position: text is centred on it, starts at it or ends at
  // it. Any other align word centres.
  float x0 = -w / 2;
  if (align == "left") x0 = 0;
  if (align == "right") x0 = -w;
  const float y0 = -h / 2;

  float xmin = x0, ymin = y0, xmax = x0 + w, ymax = y0 + h;
  if (param_bool(params, r.box.key) == true && row_string(params, r.box_color) != "transparent") {
    // Padding grows with the font size but the offsets do not: at size 30 a padding of 8 becomes
    // 16, while an offset of 8 stays 8.
    const float s = font_size / 15;
    const float pad_x = row_number(params, r.pad_x) * s;
    const float pad_y = row_number(params, r.pad_y) * s;
    const float bx = x0 - pad_x + row_number(params, r.offset_x);
    const float by = y0 - pad_y + row_number(params, r.offset_y);
    const float bx1 = bx + (w + 2 * pad_x), by1 = by + (h + 2 * pad_y);
    // The bounds are the union of text and background, so an offset or negative padding cannot cut
    // the text out of them.
    xmin = std::min(xmin, bx);
    ymin = std::min(ymin, by);
    xmax = std::max(xmax, bx1);
    ymax = std::max(ymax, by1);
  }
  // Each side of the box at least 1.
  float box_w = std::max(xmax - xmin, 1.0f), box_h = std::max(ymax - ymin, 1.0f);

  // The box is often not centred on the title's position, so its centre has to be scaled and
  // rotated about that position. A left-aligned box 297 wide has cx = 148.5, and scaleX 2 without
  // rotation puts its centre 297 to the right. The anchor fields take no part here.
  const float cx = xmin + box_w / 2, cy = ymin + box_h / 2;
  const float qx = cx * x.scaleX, qy = cy * x.scaleY;
  const float px = static_cast<float>(canvas_width) / 2 + x.positionX;
  const float py = static_cast<float>(canvas_height) / 2 + x.positionY;
  float rx, ry;
  rotate(x.rotate * kDegToRad, qx, qy, rx, ry);
  LayerGeometry g;
  g.cornerPin = x.cornerPin;
  g.centerX = px + rx;
  g.centerY = py + ry;
  // The floor is applied again after scaling, so a scale of 0 still gives a side of 1.
  g.width = std::max(std::fabs(box_w * x.scaleX), 1.0f);
  g.height = std::max(std::fabs(box_h * x.scaleY), 1.0f);
  g.flipX = x.scaleX < 0;
  g.flipY = x.scaleY < 0;
  g.rotation = x.rotate;
  g.skewX = x.skewX;
  g.skewY = x.skewY;
  return g;
}

namespace {

const Color kWhite{1, 1, 1, 1};

// The fallback covers only a missing or non-string value. A string that does not parse comes back
// white from parse_hex_color.
Color color_of_value(const Value* v, Color otherwise) {
  if (!v) return otherwise;
  Node n(*v);
  if (n.kind() != Kind::String) return otherwise;
  return parse_hex_color(n.s());
}

}  // namespace

// Takes whatever the CSS colour parser accepts, and maps channels from 0..255 to 0..1, so 51
// becomes 0.2.
Color parse_hex_color(std::string_view text) {
  const auto c = base::parse_css_color(text);
  if (!c) return kWhite;
  return Color{c->r / 255.0f, c->g / 255.0f, c->b / 255.0f, c->a / 255.0f};
}

Color element_color(const ParamMap& params) {
  static const ElementParam& color = element_param("color");
  return color_of_value(param_value(params, color.key), parse_hex_color(color.text_def));
}

Color element_background_color(const ParamMap& params) {
  static const ElementParam& background = element_param("backgroundColor");
  static const ElementParam& color = element_param("color");
  const Color kDefault{0.39f, 0.40f, 0.95f, 0.35f};
  // The key's presence decides, not its kind: a backgroundColor that is not a string gives
  // kDefault and does not fall through to color.
  if (const Value* v = param_value(params, background.key)) return color_of_value(v, kDefault);
  if (const Value* v = param_value(params, color.key)) return color_of_value(v, kDefault);
  return kDefault;
}

std::uint8_t element_blend_mode(const ParamMap& params) {
  // The table's words are the compositor's modes in its numbering.
  static const ElementParam& row = element_param("blendMode");
  const Value* v = param_value(params, row.key);
  if (!v) return 0;
  Node n(*v);
  if (n.kind() != Kind::String) return 0;
  const std::string_view s = n.s();
  // The position in the row's choices is the mode number, so reordering that list changes what is
  // drawn. Unknown words give 0, as do missing ones.
  for (std::size_t i = 0; i < row.choices.size(); ++i)
    if (row.choices[i] == s) return static_cast<std::uint8_t>(i);
  return 0;
}

// Tries three sources in turn: the path map, the element's own url parameter, then the project's
// assets. Candidates are tried in the given order within the first and the last, so the more
// specific id belongs first.
std::optional<std::string> element_media_source(std::span<const std::string> candidates, const ParamMap& params,
                                                const std::map<std::string, std::string, std::less<>>& media_paths,
                                                std::span<const project_model::MediaAsset> assets) {
  for (const auto& id : candidates) {
    auto it = media_paths.find(id);
    if (it != media_paths.end()) return it->second;
  }
  static const ElementParam& url_row = element_param("url");
  if (const Value* url = param_value(params, url_row.key)) {
    Node n(*url);
    if (n.kind() == Kind::String && !n.s().empty()) return std::string(n.s());
  }
  for (const auto& id : candidates) {
    for (const auto& entry : assets) {
      if (entry.id != id) continue;
      // A local path wins over a url. An asset with neither does not end the search; later entries
      // and candidates are still tried.
      if (entry.localPath) return *entry.localPath;
      if (entry.url) return *entry.url;
    }
  }
  return std::nullopt;
}

// The result points into the span, and is null when no mask qualifies. A mask without an enabled
// flag counts as on, but a freeform one must say outright that it is closed.
const ElementMask* first_active_mask(std::span<const ElementMask> masks) {
  for (const auto& m : masks) {
    const bool freeform = m.type == "freeform";
    if (!freeform && m.type != "split" && m.type != "ellipse" && m.type != "rectangle") continue;
    if (param_bool(m.params, "enabled") == false) continue;
    if (freeform && param_bool(m.params, "closed") != true) continue;
    return &m;
  }
  return nullptr;
}

}  // namespace render_resolve
