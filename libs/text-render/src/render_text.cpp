#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>

#include "element-params/param_table.h"

#include "font_cache.h"
#include "font_impl.h"
#include "text-render/text_render.h"
#include "text_color.h"

namespace text_render {
namespace {

// Larger bitmaps are not drawn at all (the caller's fallback applies): every byte count then
// fits 32 bits, and it is the GPU's texture limit anyway.
constexpr double kMaxSide = 16384;
// A glyph box this large cannot be rasterised in FreeType's coordinates; such a glyph is skipped.
constexpr double kMaxGlyphSide = 1 << 24;

// A number under the row's key, else the row's default.
float number_param(const ParamMap& params, const element_params::ElementParam& row) {
  auto it = params.find(std::string(row.key));
  if (it == params.end() || !it->second.is_number()) return static_cast<float>(row.def);
  return it->second.get<float>();
}

const std::string* text_param(const ParamMap& params, const element_params::ElementParam& row) {
  auto it = params.find(std::string(row.key));
  if (it == params.end() || !it->second.is_string()) return nullptr;
  return it->second.get_ptr<const std::string*>();
}

// The table's rows of a title, in the order they are read.
struct TitleRows {
  const element_params::ElementParam &content, &font_size, &line_height, &align, &colour, &family;
};
const TitleRows& title_rows() {
  using element_params::element_param;
  static const TitleRows rows{element_param("content"),   element_param("fontSize"), element_param("lineHeight"),
                              element_param("textAlign"), element_param("color"),    element_param("fontFamily")};
  return rows;
}

std::uint8_t colour_byte(float fraction) {
  return static_cast<std::uint8_t>(std::clamp(std::round(fraction * 255.0f), 0.0f, 255.0f));
}

struct Ink {
  std::uint8_t r, g, b;
  int alpha;  // 0 to 255, whole
};

// Integer blend of one coverage byte into a pixel; a coverage byte v stands for c = v / 255,
// so the strength trunc(c × A) is exactly v × A / 255 in integers.
void blend(std::uint8_t* px, int coverage, const Ink& ink) {
  int a = coverage * ink.alpha / 255;
  if (a == 0) return;
  if (a == 255) {
    px[0] = ink.r, px[1] = ink.g, px[2] = ink.b, px[3] = 255;
    return;
  }
  int rest = 255 - a;
  px[0] = static_cast<std::uint8_t>((a * ink.r + rest * px[0]) / 255);
  px[1] = static_cast<std::uint8_t>((a * ink.g + rest * px[1]) / 255);
  px[2] = static_cast<std::uint8_t>((a * ink.b + rest * px[2]) / 255);
  px[3] = static_cast<std::uint8_t>(std::min(a + px[3], 255));
}

// Rasterises one glyph's outline with its origin at (pen_x, baseline) and blends it into the
// bitmap. Only the part of the glyph's pixel box inside the bitmap is rendered; FreeType's
// coverage is the same under a shift by whole pixels, so the clipped pixels are unchanged.
void draw_glyph(const Font& font, std::uint32_t glyph, float pen_x, float baseline, float scale,
                TextBitmap& bmp, const Ink& ink) {
  FT_Face face = font.impl().face;
  if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0)
    return;
  FT_GlyphSlot slot = face->glyph;
  if (slot->format != FT_GLYPH_FORMAT_OUTLINE || slot->outline.n_points == 0) return;
  FT_Outline& outline = slot->outline;
  FT_BBox cbox;
  FT_Outline_Get_CBox(&outline, &cbox);
  double left = std::floor(pen_x + static_cast<float>(cbox.xMin) * scale);
  double right = std::ceil(pen_x + static_cast<float>(cbox.xMax) * scale);
  double top = std::floor(baseline - static_cast<float>(cbox.yMax) * scale);
  double bottom = std::ceil(baseline - static_cast<float>(cbox.yMin) * scale);
  if (right - left > kMaxGlyphSide || bottom - top > kMaxGlyphSide) return;
  double x0 = std::max(left, 0.0), x1 = std::min(right, static_cast<double>(bmp.width));
  double y0 = std::max(top, 0.0), y1 = std::min(bottom, static_cast<double>(bmp.height));
  if (x0 >= x1 || y0 >= y1) return;
  auto w = static_cast<unsigned>(x1 - x0), h = static_cast<unsigned>(y1 - y0);

  // The outline in 26.6 pixels, y up, relative to the clipped box's lower-left corner.
  for (int i = 0; i < outline.n_points; ++i) {
    FT_Vector& p = outline.points[i];
    double x = pen_x + static_cast<float>(p.x) * scale - x0;
    double y = y1 - (baseline - static_cast<float>(p.y) * scale);
    p.x = static_cast<FT_Pos>(std::lround(x * 64));
    p.y = static_cast<FT_Pos>(std::lround(y * 64));
  }
  std::vector<unsigned char> coverage(static_cast<std::size_t>(w) * h, 0);
  FT_Bitmap target{};
  target.rows = h;
  target.width = w;
  target.pitch = static_cast<int>(w);
  target.buffer = coverage.data();
  target.num_grays = 256;
  target.pixel_mode = FT_PIXEL_MODE_GRAY;
  if (FT_Outline_Get_Bitmap(font.impl().library, &outline, &target) != 0) return;

  auto bx = static_cast<std::size_t>(x0), by = static_cast<std::size_t>(y0);
  for (unsigned row = 0; row < h; ++row)
    for (unsigned col = 0; col < w; ++col)
      if (int c = coverage[static_cast<std::size_t>(row) * w + col])
        blend(&bmp.rgba[((by + row) * bmp.width + bx + col) * 4], c, ink);
}

}  // namespace

std::optional<TextBitmap> render_text_element(std::uint32_t frame_height, const ParamMap& params) {
  const TitleRows& r = title_rows();
  const std::string* content_ptr = text_param(params, r.content);
  std::string_view content = content_ptr ? std::string_view(*content_ptr) : std::string_view();
  if (trim_white_space(content).empty()) return std::nullopt;
  float font_size = number_param(params, r.font_size);
  float line_height = number_param(params, r.line_height);
  const std::string* align_ptr = text_param(params, r.align);
  std::string_view align = align_ptr ? std::string_view(*align_ptr) : r.align.text_def;
  const std::string* colour_ptr = text_param(params, r.colour);
  TextColor colour = parse_text_color(colour_ptr ? std::string_view(*colour_ptr) : r.colour.text_def);
  const std::string* family_ptr = text_param(params, r.family);
  std::string family = family_ptr ? std::string(trim_white_space(*family_ptr)) : std::string();

  float height = static_cast<float>(std::max<std::uint32_t>(frame_height, 1));
  auto cached = cached_font(family);
  if (!cached) return std::nullopt;
  auto font = Font::parse(cached->bytes, cached->index);
  if (!font) return std::nullopt;

  float s = font_size * height / 90.0f;
  float px = std::max(s, 1.0f);
  float line_advance = s * line_height;
  float scale = px / static_cast<float>(font->ascender() - font->descender());

  auto lines = split_lines(content);
  std::vector<float> widths;
  float text_width = 0;
  for (auto line : lines) {
    widths.push_back(measure_line_width(*font, line, px));
    text_width = std::max(text_width, widths.back());
  }
  double w = std::max(std::ceil(static_cast<double>(text_width)), 1.0);
  double h = std::max(std::ceil(static_cast<double>(static_cast<float>(lines.size()) * line_advance)), 1.0);
  if (!(w <= kMaxSide && h <= kMaxSide)) return std::nullopt;

  TextBitmap bmp;
  bmp.width = static_cast<std::uint32_t>(w);
  bmp.height = static_cast<std::uint32_t>(h);
  bmp.rgba.assign(static_cast<std::size_t>(bmp.width) * bmp.height * 4, 0);

  Ink ink{colour_byte(colour.r), colour_byte(colour.g), colour_byte(colour.b),
          static_cast<int>(std::clamp(colour.a, 0.0f, 255.0f))};
  float ascent = static_cast<float>(font->ascender()) * scale;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    float baseline = ascent + static_cast<float>(i) * line_advance;
    float pen = align == "left"    ? 0.0f
                : align == "right" ? text_width - widths[i]
                                   : (text_width - widths[i]) / 2.0f;
    for (char32_t c : decode_utf8(lines[i])) {
      std::uint32_t glyph = font->glyph_index(c);
      if (ink.alpha > 0) draw_glyph(*font, glyph, pen, baseline, scale, bmp, ink);
      pen += static_cast<float>(font->advance(glyph)) * scale;
    }
  }
  return bmp;
}

}  // namespace text_render
