/*
 * Turns the first active mask of a layer into an RGBA bitmap the size of the canvas. Parameters
 * are first read into a MaskShape whose sizes are mostly fractions of the layer, then draw_mask
 * scales that to the layer's rounded pixel size as a LocalMask, and canvas_pass maps the canvas
 * pixels near the layer back into local pixels and asks for the alpha there. Nothing is returned
 * when no shape can be resolved. Feather and inversion are only carried along in the result, so
 * the pixels themselves are neither blurred nor inverted; a split's soft edge is the exception and
 * is drawn into the alpha.
 */
#include "render-resolve/masks.h"
#include "element-params/param_table.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace render_resolve {

using json::Kind;
using json::Node;
using element_params::element_param;
using element_params::ElementParam;

namespace {

enum class Shape { Rectangle, Ellipse, Split, Freeform };

struct Point {
  float x, y;
};

// The mask in the layer's own pixels (W x H), evaluated pixel by pixel or rasterised whole.
struct LocalMask {
  Shape shape = Shape::Rectangle;
  std::uint32_t w = 1, h = 1;
  // Centre in local pixels, with the cosine and sine of the mask's own rotation. The layer's
  // rotation is separate and is undone in canvas_pass before a local pixel is looked up.
  float cx = 0, cy = 0, cos_t = 1, sin_t = 0;
  float hw = 0, hh = 0;               // rectangle half sizes, ellipse radii
  float feather = 0;                  // split soft edge
  std::vector<Point> outline;         // freeform, 17 vertices per segment

  // Tests the centre of the pixel, hence the added 0.5. For the shapes with a rotation here, the
  // offset from the centre is turned by the negative angle, so u and v run along the mask's own
  // axes and the test needs no rotated edges. Freeform skips this step because its outline is
  // already rotated.
  std::uint8_t alpha(std::uint32_t x, std::uint32_t y) const {
    const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
    const float dx = px - cx, dy = py - cy;
    switch (shape) {
      case Shape::Rectangle: {
        const float u = dx * cos_t + dy * sin_t, v = dy * cos_t - dx * sin_t;
        return std::fabs(u) <= hw && std::fabs(v) <= hh ? 255 : 0;
      }
      case Shape::Ellipse: {
        const float u = dx * cos_t + dy * sin_t, v = dy * cos_t - dx * sin_t;
        const float a = u / hw, b = v / hh;
        return a * a + b * b <= 1.0f ? 255 : 0;
      }
      case Shape::Split: {
        const float s = dx * cos_t + dy * sin_t;
        if (feather > 0) {
          // The ramp is centred on the split line. With a feather of 10, s = -5 gives 0, s = 0
          // gives 0.5 and s = 5 gives 1, so half of the soft edge lies on each side.
          const float k = std::clamp((s + feather / 2) / feather, 0.0f, 1.0f);
          return static_cast<std::uint8_t>(saturating_u32_round(k * 255.0f));
        }
        return s >= 0 ? 255 : 0;
      }
      case Shape::Freeform: {
        bool inside = false;
        const std::size_t n = outline.size();
        // Even-odd test with a ray going right from the pixel: each edge crossed flips the state.
        // The pair of strict comparisons takes only edges whose ends lie on different sides of py,
        // so b.y - a.y is never 0 in the division and a vertex shared by two edges is not counted
        // twice in passing. With an empty outline, n - 1 wraps around but the loop body never
        // runs.
        for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
          const Point& a = outline[i];
          const Point& b = outline[j];
          if ((a.y > py) != (b.y > py) && px < a.x + (py - a.y) * (b.x - a.x) / (b.y - a.y))
            inside = !inside;
        }
        return inside ? 255 : 0;
      }
    }
    return 0;
  }

  // The whole bitmap, one alpha byte per pixel.
  std::vector<std::uint8_t> rasterise() const {
    // The product is formed in size_t, since w * h in 32 bits could wrap and give a buffer that is
    // too small for the writes below.
    std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * h, 0);
    if (shape != Shape::Freeform) {
      for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) out[static_cast<std::size_t>(y) * w + x] = alpha(x, y);
      return out;
    }
    // Even-odd by rows: each edge's crossing is computed once per row with the same expression
    // and the same "px < crossing" rule as the per-pixel test, so the coverage is identical.
    std::vector<float> crossings;
    const std::size_t n = outline.size();
    for (std::uint32_t y = 0; y < h; ++y) {
      const float py = static_cast<float>(y) + 0.5f;
      crossings.clear();
      for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
        const Point& a = outline[i];
        const Point& b = outline[j];
        if ((a.y > py) != (b.y > py)) {
          const float x = a.x + (py - a.y) * (b.x - a.x) / (b.y - a.y);
          // "px < NaN" never holds, so a NaN crossing (non-finite points) toggles nothing.
          if (!std::isnan(x)) crossings.push_back(x);
        }
      }
      // A row that no edge crosses keeps the zeros it was created with.
      if (crossings.empty()) continue;
      // Leaving NaN out above matters here as well, because it would break the strict ordering
      // that std::sort requires.
      std::sort(crossings.begin(), crossings.end());
      // A pixel is inside when an odd number of crossings lie strictly right of it.
      std::size_t at_or_left = 0;  // crossings <= px
      const std::size_t m = crossings.size();
      std::uint8_t* row = out.data() + static_cast<std::size_t>(y) * w;
      // px only grows along the row, so at_or_left never has to go back and the row costs one
      // sweep. With crossings at 2.2 and 5.7, pixel 1 (px 1.5) has two to its right and is
      // outside, pixels 2 to 5 have one and are inside, and pixel 6 (px 6.5) has none and is
      // outside.
      for (std::uint32_t x = 0; x < w; ++x) {
        const float px = static_cast<float>(x) + 0.5f;
        while (at_or_left < m && !(px < crossings[at_or_left])) ++at_or_left;
        if ((m - at_or_left) & 1) row[x] = 255;
      }
    }
    return out;
  }
};

const json::Value* mask_value(const ElementMask& m, std::string_view key) {
  return param_value(m.params, key);
}

// A JSON number under key as f32, or none.
std::optional<float> number_in(Node obj, std::string_view key) {
  // A value of another type counts the same as a missing key, so callers choose between refusing
  // the input and using a default.
  auto v = obj.find(key);
  if (!v || !v->is_number()) return std::nullopt;
  return static_cast<float>(v->f());
}

// A freeform's points, or none when the mask cannot be drawn.
std::optional<std::vector<MaskPoint>> freeform_points(const ElementMask& m) {
  // A missing closed flag also ends here, because an empty optional does not equal true.
  if (param_bool(m.params, "closed") != true) return std::nullopt;
  const json::Value* list = mask_value(m, "path");
  // points is consulted only when path gives no value at all. A path that is present but malformed
  // makes the whole mask undrawable and does not fall back.
  if (!list) list = mask_value(m, "points");
  if (!list) return std::nullopt;
  Node pts(*list);
  if (pts.kind() != Kind::Array || pts.size() == 0) return std::nullopt;
  std::vector<MaskPoint> raw;
  raw.reserve(pts.size());
  for (std::size_t i = 0; i < pts.size(); ++i) {
    Node p = pts[i];
    if (p.kind() != Kind::Object) return std::nullopt;
    // The anchor coordinates are required, and one bad point rejects the entire list, since
    // dropping it would change the outline. The handles are offsets from the anchor, so a missing
    // one becomes 0 and the curve leaves or enters straight from the anchor.
    auto x = number_in(p, "x"), y = number_in(p, "y");
    if (!x || !y) return std::nullopt;
    raw.push_back({*x, *y, number_in(p, "inX").value_or(0), number_in(p, "inY").value_or(0),
                   number_in(p, "outX").value_or(0), number_in(p, "outY").value_or(0)});
  }
  if (raw.size() < 3) return std::nullopt;
  return raw;
}

// The freeform outline in local pixels.
std::vector<Point> freeform_outline(const MaskShape& m, const LocalMask& l, float theta) {
  const std::vector<MaskPoint>& raw = m.points;
  const float k = m.scale;
  const float c = std::cos(theta), s = std::sin(theta);
  const float W = static_cast<float>(l.w), H = static_cast<float>(l.h);
  // Coordinates are fractions of the layer size measured from the mask centre. They are scaled to
  // pixels before the rotation, so that a layer that is not square does not skew the shape. With W
  // = 200, H = 100, scale 1, centre (100, 50) and no rotation, (0.25, -0.5) becomes (150, 0).
  auto q = [&](float a, float b) {
    const float p = k * a * W, r = k * b * H;
    return Point{l.cx + (p * c - r * s), l.cy + (p * s + r * c)};
  };
  const std::size_t n = raw.size();
  std::vector<Point> anchor(n), in(n), out(n);
  for (std::size_t i = 0; i < n; ++i) {
    anchor[i] = q(raw[i].x, raw[i].y);
    // The handle is added to its anchor before the transform, so scale and rotation act on both
    // alike.
    in[i] = q(raw[i].x + raw[i].in_x, raw[i].y + raw[i].in_y);
    out[i] = q(raw[i].x + raw[i].out_x, raw[i].y + raw[i].out_y);
  }
  std::vector<Point> outline;
  outline.reserve(17 * n);
  for (std::size_t i = 0; i < n; ++i) {
    // The modulo joins the last point to the first, which closes the outline.
    const std::size_t j = (i + 1) % n;
    const Point p0 = anchor[i], p1 = out[i], p2 = in[j], p3 = anchor[j];
    // Both ends are included, so each joint appears twice, as the end of one segment and the start
    // of the next. The edge between the copies has no height and therefore never counts as a
    // crossing. At t = 0.5 the four weights are 0.125, 0.375, 0.375 and 0.125.
    for (int step = 0; step <= 16; ++step) {
      const float t = static_cast<float>(step) / 16.0f, u = 1 - t;
      const float b0 = u * u * u, b1 = 3 * u * u * t, b2 = 3 * u * t * t, b3 = t * t * t;
      outline.push_back({b0 * p0.x + b1 * p1.x + b2 * p2.x + b3 * p3.x,
                         b0 * p0.y + b1 * p1.y + b2 * p2.y + b3 * p3.y});
    }
  }
  return outline;
}

// Maps every canvas pixel near the layer back into the layer's local pixels (nearest pixel,
// following rotation and flips) and writes (255, 255, 255, a) where the local alpha a is not 0.
template <class Alpha>
void canvas_pass(ResolvedMask& out, const LayerPlacement& placement, const LocalMask& l, Alpha alpha_at) {
  const std::uint32_t CW = out.width, CH = out.height;
  const float W = static_cast<float>(l.w), H = static_cast<float>(l.h);
  const float phi = placement.rotation * std::numbers::pi_v<float> / 180.0f;
  const float cp = std::cos(phi), sp = std::sin(phi);
  // A layer size below 1, including zero and negative values, becomes 1 before u and v are divided
  // by it.
  const float pw = std::max(placement.width, 1.0f), ph = std::max(placement.height, 1.0f);
  const float ccx = placement.centerX, ccy = placement.centerY;

  // Only pixels near the rotated layer can be covered; the others stay (0, 0, 0, 0).
  const double half_diag = 0.5 * std::hypot(static_cast<double>(pw), static_cast<double>(ph));
  // The range is checked before the cast, because converting a double outside the target range is
  // undefined. NaN fails v > 0 and gives 0, so a NaN centre leaves an empty range.
  auto clamp_px = [](double v, std::uint32_t limit) -> std::uint32_t {
    if (!(v > 0)) return 0;
    if (v >= limit) return limit;
    return static_cast<std::uint32_t>(v);
  };
  // Half the diagonal reaches the corners at any rotation, and two more pixels absorb rounding.
  // For a 60 x 80 layer centred at x = 100 the half diagonal is 50, which gives columns 48 up to
  // but not including 152.
  const std::uint32_t x0 = clamp_px(std::floor(ccx - half_diag) - 2, CW);
  const std::uint32_t x1 = clamp_px(std::ceil(ccx + half_diag) + 2, CW);
  const std::uint32_t y0 = clamp_px(std::floor(ccy - half_diag) - 2, CH);
  const std::uint32_t y1 = clamp_px(std::ceil(ccy + half_diag) + 2, CH);
  // u or v may be exactly 1, which would select index l.w or l.h, one past the end. These limits
  // bring it back to the last pixel.
  const std::int64_t last_col = static_cast<std::int64_t>(l.w) - 1;
  const std::int64_t last_row = static_cast<std::int64_t>(l.h) - 1;

  for (std::uint32_t Y = y0; Y < y1; ++Y) {
    std::uint8_t* row = out.pixels.data() + static_cast<std::size_t>(Y) * CW * 4;
    const float dy = static_cast<float>(Y) + 0.5f - ccy;
    for (std::uint32_t X = x0; X < x1; ++X) {
      const float dx = static_cast<float>(X) + 0.5f - ccx;
      // Undoes the layer's rotation, divides by its size and moves the origin from the centre to
      // the corner. Without rotation, dx = 50 on a layer 200 wide gives 0.25 + 0.5 = 0.75, which
      // is column 150 of 200.
      float u = (dx * cp + dy * sp) / pw + 0.5f;
      float v = (dy * cp - dx * sp) / ph + 0.5f;
      // The flips come after the rotation is undone, so they mirror along the layer's own axes and
      // not the canvas axes.
      if (placement.flipX) u = 1 - u;
      if (placement.flipY) v = 1 - v;
      // Written so that a NaN coordinate (a non-finite placement) leaves the pixel too.
      if (!(u >= 0 && u <= 1 && v >= 0 && v <= 1)) continue;
      // u and v are in [0, 1] here, so truncation is the floor and the product fits in 64 bits.
      const auto col = static_cast<std::uint32_t>(std::min(static_cast<std::int64_t>(u * W), last_col));
      const auto r = static_cast<std::uint32_t>(std::min(static_cast<std::int64_t>(v * H), last_row));
      const std::uint8_t a = alpha_at(col, r);
      const std::uint8_t c = a ? 255 : 0;
      std::uint8_t* p = row + static_cast<std::size_t>(X) * 4;
      p[0] = p[1] = p[2] = c;
      p[3] = a;
    }
  }
}

}  // namespace

// The element's own masks come first. The masks parameter is read only when none of them is
// active, and a list that cannot be read counts as no mask.
std::optional<MaskShape> resolve_mask_shape(std::span<const ElementMask> masks, const ParamMap& params) {
  const ElementMask* mask = first_active_mask(masks);
  // Declared outside the block because mask may point into it until the end of the function.
  std::vector<ElementMask> from_params;
  if (!mask) {
    static const ElementParam& row = element_param("masks");
    const json::Value* list = param_value(params, row.key);
    if (!list) return std::nullopt;
    auto read = json::read(Node(*list), json::Ctx{}, [](Node n, json::Ctx c) {
      return project_model::read_element_masks(n, c);
    });
    if (!read) return std::nullopt;
    from_params = std::move(*read);
    mask = first_active_mask(from_params);
    if (!mask) return std::nullopt;
  }

  MaskShape out;
  using K = MaskShape::Kind;
  // A type other than the three named ones is treated as a freeform, so it gives a shape only if
  // it also carries usable points.
  if (mask->type == "rectangle") out.kind = K::Rectangle;
  else if (mask->type == "ellipse") out.kind = K::Ellipse;
  else if (mask->type == "split") out.kind = K::Split;
  else out.kind = K::Freeform;
  // A split uses its feather as the width of the edge ramp, stored in split_edge below. Reporting
  // 0 here keeps the same value from also appearing as the general feather of the result.
  out.feather = out.kind == K::Split ? 0.0f : mask_param_number(*mask, "feather", 0.0f);
  out.inverted = param_bool(mask->params, "inverted").value_or(false);
  out.center_x = mask_param_number(*mask, "centerX", 0.0f);
  out.center_y = mask_param_number(*mask, "centerY", 0.0f);
  out.rotation = mask_param_number(*mask, "rotation", 0.0f);
  switch (out.kind) {
    case K::Rectangle:
    case K::Ellipse:
      // The lower bound keeps the half sizes above zero for a finite size, which the ellipse test
      // relies on when it divides by them.
      out.width = std::max(mask_param_number(*mask, "width", 0.6f), 0.01f);
      out.height = std::max(mask_param_number(*mask, "height", 0.6f), 0.01f);
      break;
    case K::Split:
      // A negative feather becomes 0, which alpha draws as a hard edge.
      out.split_edge = std::max(mask_param_number(*mask, "feather", 0.0f), 0.0f);
      break;
    case K::Freeform: {
      auto points = freeform_points(*mask);
      if (!points) return std::nullopt;
      out.points = std::move(*points);
      out.scale = std::max(mask_param_number(*mask, "scale", 1.0f), 0.01f);
      break;
    }
  }
  return out;
}

std::optional<ResolvedMask> resolve_element_masks(std::string_view layer_key,
                                                  std::span<const ElementMask> masks,
                                                  const ParamMap& params,
                                                  const LayerPlacement& placement,
                                                  std::uint32_t canvas_width,
                                                  std::uint32_t canvas_height) {
  auto shape = resolve_mask_shape(masks, params);
  if (!shape) return std::nullopt;
  return draw_mask(layer_key, *shape, placement, canvas_width, canvas_height);
}

// Works in a fixed order: the local size first, then the centre and angle that depend on it, then
// the values of the particular shape, and last the canvas pass. The shape is used as given,
// without the lower bounds that resolve_mask_shape applies.
ResolvedMask draw_mask(std::string_view layer_key, const MaskShape& shape, const LayerPlacement& placement,
                       std::uint32_t canvas_width, std::uint32_t canvas_height) {
  using K = MaskShape::Kind;
  LocalMask l;
  l.shape = shape.kind == K::Rectangle ? Shape::Rectangle
            : shape.kind == K::Ellipse ? Shape::Ellipse
            : shape.kind == K::Split   ? Shape::Split
                                       : Shape::Freeform;

  ResolvedMask out;
  out.key = std::string(layer_key) + ":mask";
  out.feather = shape.feather;
  out.inverted = shape.inverted;

  // At least one pixel each way, so last_col and last_row in canvas_pass are never negative.
  l.w = std::max<std::uint32_t>(saturating_u32_round(placement.width), 1);
  l.h = std::max<std::uint32_t>(saturating_u32_round(placement.height), 1);
  const float W = static_cast<float>(l.w), H = static_cast<float>(l.h);
  // The centre is an offset from the middle of the layer in fractions of its size. With W = 200, a
  // center_x of 0.25 gives 100 + 50 = 150.
  l.cx = W / 2 + shape.center_x * W;
  l.cy = H / 2 + shape.center_y * H;
  const float rotation = shape.rotation;
  const float theta = rotation * std::numbers::pi_v<float> / 180.0f;
  l.cos_t = std::cos(theta);
  l.sin_t = std::sin(theta);
  switch (l.shape) {
    case Shape::Rectangle:
    case Shape::Ellipse:
      // Halved because alpha compares distances from the centre: a width of 0.6 on 200 pixels
      // gives hw = 60, thus 120 pixels across.
      l.hw = shape.width * W / 2;
      l.hh = shape.height * H / 2;
      break;
    case Shape::Split: {
      // The angle is computed again in double and tiny results become exactly 0. At 90 degrees the
      // cosine comes out near 6e-17; as 0 it makes s depend on dy alone, so the edge stays level
      // across the whole width.
      const double th = static_cast<double>(rotation) * std::numbers::pi / 180.0;
      double c = std::cos(th), s = std::sin(th);
      if (std::fabs(c) < 1e-10) c = 0;
      if (std::fabs(s) < 1e-10) s = 0;
      l.cos_t = static_cast<float>(c);
      l.sin_t = static_cast<float>(s);
      l.feather = shape.split_edge;
      break;
    }
    case Shape::Freeform:
      l.outline = freeform_outline(shape, l, theta);
      break;
  }

  out.width = std::max<std::uint32_t>(canvas_width, 1);
  out.height = std::max<std::uint32_t>(canvas_height, 1);
  const std::uint32_t CW = out.width, CH = out.height;
  // Starting from zeros matters, as canvas_pass writes only the pixels that land on the layer.
  out.pixels.assign(static_cast<std::size_t>(CW) * CH * 4, 0);

  // Rectangles, ellipses and splits are evaluated at the local pixel each canvas sample lands
  // on, which gives the same picture as rasterising them first. A freeform is rasterised by rows
  // when its local bitmap is no larger than the canvas; a larger one is never built, its pixels
  // are tested where the canvas pass samples them.
  if (l.shape != Shape::Freeform) {
    switch (l.shape) {
      case Shape::Rectangle:
        // The lambda repeats the rectangle case of LocalMask::alpha without the switch for every
        // pixel, so the two have to change together.
        canvas_pass(out, placement, l, [&l](std::uint32_t x, std::uint32_t y) {
          const float dx = static_cast<float>(x) + 0.5f - l.cx, dy = static_cast<float>(y) + 0.5f - l.cy;
          const float u = dx * l.cos_t + dy * l.sin_t, v = dy * l.cos_t - dx * l.sin_t;
          return std::fabs(u) <= l.hw && std::fabs(v) <= l.hh ? std::uint8_t{255} : std::uint8_t{0};
        });
        break;
      default:
        canvas_pass(out, placement, l, [&l](std::uint32_t x, std::uint32_t y) { return l.alpha(x, y); });
        break;
    }
    return out;
  }
  // On a 1920 x 1080 canvas (2073600 pixels), a 1000 x 1000 layer is rasterised and a 4000 x 4000
  // one is not. This bounds the memory of the local bitmap by the canvas size.
  const bool materialise =
      static_cast<unsigned __int128>(l.w) * l.h <= static_cast<unsigned __int128>(CW) * CH;
  if (materialise) {
    const std::vector<std::uint8_t> local = l.rasterise();
    // Captured as size_t so that the index y * w + x is not computed in 32 bits.
    const std::size_t w = l.w;
    canvas_pass(out, placement, l,
                [&local, w](std::uint32_t x, std::uint32_t y) { return local[y * w + x]; });
  } else {
    canvas_pass(out, placement, l, [&l](std::uint32_t x, std::uint32_t y) { return l.alpha(x, y); });
  }
  return out;
}

}  // namespace render_resolve
