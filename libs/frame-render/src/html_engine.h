#pragma once
// The executor behind the html/css pages: one offscreen web view on a GTK thread, driven one
// page at a time, each under a time limit.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "frame-render/html_raster_basics.h"

namespace frame_render::html_engine {

struct Drawn {
  std::vector<std::uint8_t> pixels;  // kHtmlRasterSize squared RGBA, premultiplied, unless failed
  std::optional<HtmlRasterFailure> failure;
  // False when the limit passed while the page waited for the GTK thread or for its turn: that
  // says nothing about the page, so it is not remembered.
  bool about_the_page = true;
};

Drawn draw(const std::string& page, std::chrono::milliseconds limit);
void use_this_thread();

}  // namespace frame_render::html_engine
