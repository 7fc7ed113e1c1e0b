#pragma once
// The FreeType state behind a Font: one library and one face per Font, so that fonts used by
// different threads share nothing but the read-only bytes.

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include <memory>
#include <vector>

#include "text-render/text_render.h"

namespace text_render {

struct Font::Impl {
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  ~Impl();
};

}  // namespace text_render
