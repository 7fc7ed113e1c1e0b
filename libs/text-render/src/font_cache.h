#pragma once
// The process-wide cache of font files, keyed by the trimmed family name or "__sans-serif__".

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace text_render {

struct CachedFont {
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;
  int index = 0;
};

// The font file for a family (empty: the sans-serif family), loaded on the first success;
// a failed lookup or read is not remembered, so a font installed later is found later.
std::optional<CachedFont> cached_font(const std::string& trimmed_family);

}  // namespace text_render
