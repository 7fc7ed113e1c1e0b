#pragma once
// Html/css elements as pictures: the markup wrapped in one SVG document and rasterised at
// 512 x 512, through a process-wide cache of 64 pages keyed by the content.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "desktop-render/element_bitmaps.h"

namespace desktop {

inline constexpr std::uint32_t kHtmlRasterSize = 512;
inline constexpr std::size_t kHtmlRasterBudget = 67108864;

// The document: one line, cssContent and htmlContent inserted verbatim.
std::string html_svg_text(std::string_view html_content, std::string_view css_content);
// {"cssContent":…,"htmlContent":…}, compact.
std::string html_cache_key(std::string_view html_content, std::string_view css_content);
// Never fails: a document that does not parse gives a fully transparent bitmap.
RgbaBitmap html_element_svg(std::string_view html_content, std::string_view css_content);

// Test views: cached keys, least recently used first, and how many pages were rasterised.
std::vector<std::string> html_cache_keys();
std::uint64_t html_rasterisations();

}  // namespace desktop
