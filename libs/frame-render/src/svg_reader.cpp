// SVG drawings through the drawing module (loaded with the first drawing): drawn at a size the
// caller names, so a drawing shown large is as sharp as one shown small.
#include <iostream>

#include "image_readers.h"
#include "lazy_module.h"
#include "module_entries.h"

namespace frame_render::image_readers {
namespace {

const SvgPicturesEntry* svg_pictures() {
  static const SvgPicturesEntry* loaded = [] {
    const lazy_module::Loaded m = lazy_module::load(kSvgPicturesModule, kSvgPicturesSymbol);
    if (!m.entry) std::cerr << "the drawing library cannot be loaded: " << m.why << std::endl;
    return static_cast<const SvgPicturesEntry*>(m.entry);
  }();
  return loaded;
}

}  // namespace

bool looks_like_svg(std::string_view head) {
  std::size_t at = head.compare(0, 3, "\xef\xbb\xbf") == 0 ? 3 : 0;  // a byte order mark
  while (at < head.size() && (head[at] == ' ' || head[at] == '\t' || head[at] == '\r' || head[at] == '\n')) ++at;
  if (at >= head.size() || head[at] != '<') return false;
  return head.find("<svg", at) != std::string_view::npos;
}

json::Result<RgbaBitmap> read_svg(const Source& source, std::uint32_t width, std::uint32_t height) {
  const SvgPicturesEntry* svg = svg_pictures();
  if (!svg) return json::Error{"no decoder for svg (the drawing library is missing)"};
  ForeignImage got = svg->draw(source.path, width, height, [&](std::uint64_t w, std::uint64_t h, int) {
    // The drawing's surface and our copy.
    return admit(source, "svg", w, h, std::size_t(w * h * 8));
  });
  if (!got.error.empty()) return json::Error{got.error};
  if (got.samples.size() != std::size_t(got.width) * got.height * 4) return json::Error{"corrupt image data"};
  RgbaBitmap b;
  b.width = got.width;
  b.height = got.height;
  b.pixels = std::move(got.samples);
  return b;
}

json::Result<std::pair<std::uint32_t, std::uint32_t>> svg_own_size(const std::string& path) {
  const SvgPicturesEntry* svg = svg_pictures();
  if (!svg) return json::Error{"no decoder for svg (the drawing library is missing)"};
  ForeignImage got = svg->own_size(path);
  if (!got.error.empty()) return json::Error{got.error};
  return std::pair{got.width, got.height};
}

}  // namespace frame_render::image_readers
