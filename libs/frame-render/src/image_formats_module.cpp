// The module behind the rarer image formats: OpenImageIO, with its many libraries, is linked
// here only, so a process maps it with the first such file. The format is named explicitly (the
// library would otherwise choose by extension).
#include <OpenImageIO/imageio.h>

#include <algorithm>

#include "module_entries.h"

namespace frame_render {
namespace {

// A reader that fails row after row notes every row: the first says why.
std::string first_line(const std::string& text, const char* otherwise) {
  const std::string line = text.substr(0, text.find('\n'));
  return line.empty() ? otherwise : line;
}

ForeignImage read_with_library(const std::string& path, const std::string& format, const ForeignImageAdmit& admit) {
  OIIO::ImageSpec config;
  config.attribute("oiio:UnassociatedAlpha", 1);  // straight alpha, as the file holds it
  auto in = OIIO::ImageInput::create(format, false, &config);
  if (!in) {
    std::string e = OIIO::geterror();
    return ForeignImage::failure(e.empty() ? "no decoder for " + format : e);
  }
  if (!in->open(path, config)) {
    std::string e = in->geterror();
    return ForeignImage::failure(e.empty() ? "cannot open the file as " + format : e);
  }
  (void)in->geterror();  // what opening noted and got past is not a failure of the rows
  const OIIO::ImageSpec& spec = in->spec();
  if (spec.width <= 0 || spec.height <= 0 || spec.nchannels <= 0) return ForeignImage::failure("image has no pixels");
  // One plane of flat samples is all the picture holds.
  if (spec.deep) return ForeignImage::failure("deep images are not supported");
  if (spec.depth > 1) return ForeignImage::failure("volume images are not supported");
  if (std::string refusal = admit(std::uint64_t(spec.width), std::uint64_t(spec.height), spec.nchannels);
      !refusal.empty())
    return ForeignImage::failure(refusal);
  ForeignImage out;
  out.width = std::uint32_t(spec.width);
  out.height = std::uint32_t(spec.height);
  out.channels = spec.nchannels;
  out.alpha_channel = spec.alpha_channel;
  const std::size_t row_bytes = std::size_t(out.width) * std::size_t(out.channels);
  // The picture's room is reserved but filled band by band, so a header that claims more than
  // the file holds fails at the first missing rows without having touched the whole picture.
  out.samples.reserve(row_bytes * out.height);
  const int band = spec.tile_width > 0 ? std::max(spec.tile_height, 1) : 64;
  for (int top = 0; top < spec.height; top += band) {
    const int rows = std::min(band, spec.height - top);
    const std::size_t at = out.samples.size();
    out.samples.resize(at + row_bytes * std::size_t(rows));
    // Conversion to 8 bits rounds 16-bit samples and clamps float ones to 0-1 (no transfer
    // function).
    const int y = spec.y + top;
    const bool read =
        spec.tile_width > 0
            ? in->read_tiles(0, 0, spec.x, spec.x + spec.width, y, y + rows, spec.z, spec.z + 1, 0,
                             out.channels, OIIO::TypeDesc::UINT8, out.samples.data() + at)
            : in->read_scanlines(0, 0, y, y + rows, spec.z, 0, out.channels, OIIO::TypeDesc::UINT8,
                                 out.samples.data() + at);
    // Some readers note a failed row and still answer true.
    if (!read || in->has_error()) return ForeignImage::failure(first_line(in->geterror(), "corrupt image data"));
  }
  in->close();
  return out;
}

// The library throws on some malformed files; nothing is thrown past the module's edge.
ForeignImage read(const std::string& path, const std::string& format, const ForeignImageAdmit& admit) {
  try {
    return read_with_library(path, format, admit);
  } catch (const std::exception& e) {
    return ForeignImage::failure(std::string("corrupt image data (") + e.what() + ")");
  } catch (...) {
    return ForeignImage::failure("corrupt image data");
  }
}

}  // namespace
}  // namespace frame_render

// The module's entry, of the type the loader calls it by (an ImageFormatsEntry behind the pointer).
extern "C" const void* vornelo_image_formats_entry() {
  static const frame_render::ImageFormatsEntry entry{.read = frame_render::read};
  return &entry;
}
