/*
 * Opens a font from memory with FreeType and answers questions about its metrics, glyphs and
 * advances in unscaled font units. Parsing comes first and rejects whatever the later calls could
 * not use, so these read the opened face without checking it again. Measuring a line chains them:
 * each code point becomes a glyph, each glyph an advance, and the sum is scaled to pixels.
 */
#include "font_impl.h"

#include <string>

#include "text_color.h"

namespace text_render {

// The face must go before the library it belongs to. FreeType reads the font bytes in place, so
// they must outlive the face; the member holding them is destroyed only after this body has run.
Font::Impl::~Impl() {
  if (face) FT_Done_Face(face);
  if (library) FT_Done_FreeType(library);
}

Font::Font(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Font::Font(Font&&) noexcept = default;
Font& Font::operator=(Font&&) noexcept = default;
Font::~Font() = default;

std::optional<Font> Font::parse(std::shared_ptr<const std::vector<std::uint8_t>> bytes, int index) {
  if (!bytes || bytes->empty()) return std::nullopt;
  auto impl = std::make_unique<Impl>();
  impl->bytes = std::move(bytes);
  if (FT_Init_FreeType(&impl->library) != 0) return std::nullopt;
  if (FT_New_Memory_Face(impl->library, impl->bytes->data(),
                         static_cast<FT_Long>(impl->bytes->size()), index, &impl->face) != 0) {
    impl->face = nullptr;
    return std::nullopt;
  }
  // The metrics are read in font units; a face without them (a bitmap-only font) cannot be scaled.
  if (!FT_IS_SCALABLE(impl->face) || impl->face->ascender - impl->face->descender <= 0)
    return std::nullopt;
  return Font(std::move(impl));
}

int Font::ascender() const { return impl_->face->ascender; }
int Font::descender() const { return impl_->face->descender; }

std::uint32_t Font::glyph_index(char32_t c) const {
  FT_Face face = impl_->face;
  // FT_Get_Char_Index looks in the active map only, so each Unicode map is made active in turn.
  // The selection stays on the face afterwards, so this const method still changes FreeType state.
  for (int i = 0; i < face->num_charmaps; ++i) {
    FT_CharMap map = face->charmaps[i];
    if (map->encoding != FT_ENCODING_UNICODE) continue;
    if (face->charmap != map) FT_Set_Charmap(face, map);
    if (FT_UInt g = FT_Get_Char_Index(face, c)) return g;
  }
  return 0;
}

int Font::advance(std::uint32_t glyph) const {
  FT_Fixed adv = 0;
  if (FT_Get_Advance(impl_->face, glyph, FT_LOAD_NO_SCALE, &adv) != 0) return 0;
  return static_cast<int>(adv);
}

float measure_line_width(const Font& font, std::string_view line, float px) {
  // With ascender 1600, descender -400 and px 20 the scale is 0.01, so an advance of 1000 adds 10
  // pixels. Font::parse refuses a face whose height is not positive, which keeps the divisor above
  // zero.
  float scale = px / static_cast<float>(font.ascender() - font.descender());
  float width = 0;
  for (char32_t c : decode_utf8(line))
    width += static_cast<float>(font.advance(font.glyph_index(c))) * scale;
  return width;
}

}  // namespace text_render
