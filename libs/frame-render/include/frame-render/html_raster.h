#pragma once
// Html/css elements as pictures: the markup laid out and painted by the web engine the window
// runs (an offscreen web view with scripts off and every load refused), 512 x 512, through a
// process-wide cache of 64 pages keyed by the content.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frame-render/element_bitmaps.h"
#include "frame-render/html_raster_basics.h"

namespace frame_render {

inline constexpr std::size_t kHtmlRasterBudget = 67108864;

struct HtmlRaster {
  RgbaBitmap bitmap;  // 512 x 512, premultiplied RGBA; empty when failed
  std::optional<HtmlRasterFailure> failure;
};

// The text a refusal shows, naming the element.
std::string html_refusal_text(HtmlRasterFailure failure, std::string_view element_id);

// The page the engine loads: a policy that allows no load of any kind but inline styles and
// data: pictures and fonts, the 512 x 512 centring box, then cssContent as a style sheet (its
// "<" written as a CSS escape, so it cannot close the style element and add markup) followed
// by htmlContent as written.
std::string html_page_text(std::string_view html_content, std::string_view css_content);
// {"cssContent":…,"htmlContent":…}, compact.
std::string html_cache_key(std::string_view html_content, std::string_view css_content);
// Pages that draw nothing give a fully transparent bitmap. A page past the time limit is
// refused, and the refusal is remembered for that content like a drawn page.
HtmlRaster html_element_svg(std::string_view html_content, std::string_view css_content);

// The program's GTK thread calls this once after initialising GTK and before its main loop
// runs: pages are then drawn on that loop. A process without one (the probe, tests) gets a
// private GTK thread on first use when a display can be opened.
void html_engine_use_this_thread();

// The time one page may take, from the request to its picture.
std::chrono::milliseconds html_raster_time_limit();
void set_html_raster_time_limit(std::chrono::milliseconds limit);

// Test views: cached keys, least recently used first, and how many pages were rasterised.
std::vector<std::string> html_cache_keys();
std::uint64_t html_rasterisations();

}  // namespace frame_render
