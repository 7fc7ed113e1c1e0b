// Formats beyond the common ones (TIFF, BMP, icons, Radiance, OpenEXR, DDS, PNM, Targa) go to the
// general image library, a module loaded with the first such file; its samples become RGBA here.
#include <iostream>

#include "image_readers.h"
#include "lazy_module.h"
#include "module_entries.h"

namespace frame_render::image_readers {
namespace {

struct ImageFormats {
  const ImageFormatsEntry* entry = nullptr;
  std::string why;
};

const ImageFormats& image_formats() {
  static const ImageFormats loaded = [] {
    const lazy_module::Loaded m = lazy_module::load(kImageFormatsModule, kImageFormatsSymbol);
    if (!m.entry) std::cerr << "the image format library cannot be loaded: " << m.why << std::endl;
    return ImageFormats{.entry = static_cast<const ImageFormatsEntry*>(m.entry), .why = m.why};
  }();
  return loaded;
}

// What one decode holds at its peak: the samples the library hands over and our RGBA copy.
std::size_t decode_bytes(std::uint64_t w, std::uint64_t h, std::uint64_t channels) {
  return std::size_t(w * h * (channels + 4));
}

}  // namespace

json::Result<RgbaBitmap> read_other_format(const Source& source, const std::string& format) {
  const ImageFormats& formats = image_formats();
  if (!formats.entry) return json::Error{"no decoder for " + format + " (the image format library is missing)"};
  ForeignImage got = formats.entry->read(
      source.path, format, [&](std::uint64_t w, std::uint64_t h, int channels) -> std::string {
        if (channels > 64) return "image has too many channels";
        return admit(source, format, w, h, decode_bytes(w, h, std::uint64_t(channels)));
      });
  if (!got.error.empty()) return json::Error{got.error};
  const std::size_t w = got.width, h = got.height, nch = std::size_t(got.channels);
  if (nch == 0 || got.samples.size() != w * h * nch) return json::Error{"corrupt image data"};
  RgbaBitmap b;
  b.width = got.width;
  b.height = got.height;
  b.pixels.resize(w * h * 4);
  const int alpha = got.alpha_channel;
  for (std::size_t i = 0; i < w * h; ++i) {
    const std::uint8_t* s = got.samples.data() + i * nch;
    std::uint8_t* d = b.pixels.data() + i * 4;
    if (nch >= 3) {
      d[0] = s[0], d[1] = s[1], d[2] = s[2];
      d[3] = nch >= 4 ? s[alpha >= 0 && std::size_t(alpha) < nch ? std::size_t(alpha) : 3] : 255;
    } else {
      d[0] = d[1] = d[2] = s[0];
      d[3] = nch == 2 ? s[1] : 255;
    }
  }
  return b;
}

}  // namespace frame_render::image_readers
