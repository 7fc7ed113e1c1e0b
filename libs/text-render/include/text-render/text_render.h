#pragma once
// Text elements drawn by the system itself: a text's parameters laid out line by line (no
// wrapping, no kerning) and rasterised into a tight RGBA bitmap with an installed font.
// Safe to call from several threads at once (preview and export).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"

namespace text_render {

// The element's resolved parameters: "content", "fontSize", "lineHeight", "textAlign", "color",
// "fontFamily", with the defaults of element_params::element_param_table; a value of another
// JSON type takes the default.
using ParamMap = json::Value::object_t;

// RGBA bytes, 4 per pixel, rows top to bottom without padding.
struct TextBitmap {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Lays out and rasterises the text for a frame height in pixels (0 counts as 1). Nothing when
// there is no visible content, no installed font for the family or the sans-serif fallback, a
// font file that cannot be read or parsed, or a bitmap larger than 16384 pixels on a side.
std::optional<TextBitmap> render_text_element(std::uint32_t frame_height, const ParamMap& params);

// One installed face as the font database lists it.
struct FontFace {
  std::vector<std::string> families;  // every family name the face gives, the first one first
  std::string path;                   // the font file
  int index = 0;                      // the face's index within a font collection
  int weight = 400;                   // 100 (thin) to 900 (black)
  int stretch = 5;                    // 1 (ultra-condensed) to 9 (ultra-expanded), 5 normal
  enum class Style { normal, italic, oblique } style = Style::normal;
};

// The process-wide font database: the generic family names and every installed face.
class FontDatabase {
 public:
  // An empty database (no faces) with the generic family names.
  FontDatabase();
  // Adds every font installed on the system (through fontconfig).
  void load_system_fonts();
  void add_face(FontFace face);

  const std::vector<FontFace>& faces() const { return faces_; }
  const std::string& serif_family() const { return serif_; }
  const std::string& sans_serif_family() const { return sans_serif_; }
  const std::string& cursive_family() const { return cursive_; }
  const std::string& fantasy_family() const { return fantasy_; }
  const std::string& monospace_family() const { return monospace_; }

  // The first family of the list that has a face (names compared without regard to letter
  // case; a family without one is tried once more under its metric-compatible substitute,
  // "Arial" as "Liberation Sans" and so on), then that family's face closest to regular
  // weight (400), normal stretch and normal style. Nothing when no family has a face.
  std::optional<FontFace> query(const std::vector<std::string>& families) const;

 private:
  std::vector<FontFace> faces_;
  std::string serif_ = "Times New Roman";
  std::string sans_serif_ = "Arial";
  std::string cursive_ = "Comic Sans MS";
  std::string fantasy_ = "Impact";
  std::string monospace_ = "Courier New";
};

// The process-wide database, created (with the system's fonts) on the first call from any thread.
const FontDatabase& font_database();

// A parsed face over shared, read-only font bytes.
class Font {
 public:
  // Nothing when the bytes do not hold a face at that index.
  static std::optional<Font> parse(std::shared_ptr<const std::vector<std::uint8_t>> bytes,
                                   int index = 0);
  Font(Font&&) noexcept;
  Font& operator=(Font&&) noexcept;
  ~Font();

  // The horizontal metrics in font units (descender is negative).
  int ascender() const;
  int descender() const;
  // The glyph of a character through the first character map that maps it; 0 when none does.
  std::uint32_t glyph_index(char32_t c) const;
  // The glyph's horizontal advance in font units (0 when it has none).
  int advance(std::uint32_t glyph) const;

  struct Impl;
  Impl& impl() const { return *impl_; }

 private:
  explicit Font(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The width in pixels of one line of UTF-8 text at a pixel size (the ascender-to-descender
// height): the sum of the glyphs' advances, no kerning. An empty line measures 0.
float measure_line_width(const Font& font, std::string_view line, float px);

}  // namespace text_render
