#pragma once
// What the lazily loaded modules hand the renderer. The modules are built with the program from
// the same sources and compiler, so C++ types cross the boundary; no exception does.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "html_engine.h"

namespace frame_render {

// A picture read by the general image library: 8-bit samples, `channels` interleaved per
// pixel, rows from the top. `error` is set (and nothing else) when the read failed.
struct ForeignImage {
  std::uint32_t width = 0, height = 0;
  int channels = 0;
  int alpha_channel = -1;
  std::vector<std::uint8_t> samples;
  std::string error;

  static ForeignImage failure(std::string text) {
    ForeignImage out;
    out.error = std::move(text);
    return out;
  }
};
// Asked once the reader knows the sides and the channel count, before it allocates the
// picture: an empty answer lets it go on, a text is the refusal.
using ForeignImageAdmit = std::function<std::string(std::uint64_t width, std::uint64_t height, int channels)>;

struct ImageFormatsEntry {
  ForeignImage (*read)(const std::string& path, const std::string& format, const ForeignImageAdmit& admit);
};

// SVG drawings: drawn at width x height (both 0: at the drawing's own size) into straight RGBA
// samples; `own_size` answers the drawing's own size (in width and height) without drawing.
struct SvgPicturesEntry {
  ForeignImage (*draw)(const std::string& path, std::uint32_t width, std::uint32_t height,
                       const ForeignImageAdmit& admit);
  ForeignImage (*own_size)(const std::string& path);
};

struct HtmlEngineEntry {
  html_engine::Drawn (*draw)(const std::string& page, std::chrono::milliseconds limit);
  void (*use_this_thread)();
};

inline constexpr const char* kImageFormatsModule = "vornelo-image-formats";
inline constexpr const char* kImageFormatsSymbol = "vornelo_image_formats_entry";
inline constexpr const char* kSvgPicturesModule = "vornelo-svg-pictures";
inline constexpr const char* kSvgPicturesSymbol = "vornelo_svg_pictures_entry";
inline constexpr const char* kHtmlEngineModule = "vornelo-html-engine";
inline constexpr const char* kHtmlEngineSymbol = "vornelo_html_engine_entry";

}  // namespace frame_render
