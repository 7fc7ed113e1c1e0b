// The module behind the rarer image formats: OpenImageIO, with its many libraries, is linked
// here only, so a process maps it with the first such file. The format is named explicitly (the
// library would otherwise choose by extension).
#include <OpenImageIO/imageio.h>

#include "module_entries.h"

namespace frame_render {
namespace {

ForeignImage failed(std::string text) {
  ForeignImage out;
  out.error = std::move(text);
  return out;
}

ForeignImage read_with_library(const std::string& path, const std::string& format, const ForeignImageAdmit& admit) {
  OIIO::ImageSpec config;
  config.attribute("oiio:UnassociatedAlpha", 1);  // straight alpha, as the file holds it
  auto in = OIIO::ImageInput::create(format, false, &config);
  if (!in) {
    std::string e = OIIO::geterror();
    return failed(e.empty() ? "no decoder for " + format : e);
  }
  if (!in->open(path, config)) {
    std::string e = in->geterror();
    return failed(e.empty() ? "cannot open the file as " + format : e);
  }
  const OIIO::ImageSpec& spec = in->spec();
  if (spec.width <= 0 || spec.height <= 0 || spec.nchannels <= 0) return failed("image has no pixels");
  if (std::string refusal = admit(std::uint64_t(spec.width), std::uint64_t(spec.height), spec.nchannels);
      !refusal.empty())
    return failed(refusal);
  ForeignImage out;
  out.width = std::uint32_t(spec.width);
  out.height = std::uint32_t(spec.height);
  out.channels = spec.nchannels;
  out.alpha_channel = spec.alpha_channel;
  out.samples.resize(std::size_t(out.width) * out.height * std::size_t(out.channels));
  // Conversion to 8 bits rounds 16-bit samples and clamps float ones to 0-1 (no transfer
  // function).
  if (!in->read_image(0, 0, 0, out.channels, OIIO::TypeDesc::UINT8, out.samples.data())) {
    std::string e = in->geterror();
    return failed(e.empty() ? "corrupt image data" : e);
  }
  in->close();
  return out;
}

// The library throws on some malformed files; nothing is thrown past the module's edge.
ForeignImage read(const std::string& path, const std::string& format, const ForeignImageAdmit& admit) {
  try {
    return read_with_library(path, format, admit);
  } catch (const std::exception& e) {
    return failed(std::string("corrupt image data (") + e.what() + ")");
  } catch (...) {
    return failed("corrupt image data");
  }
}

}  // namespace
}  // namespace frame_render

extern "C" const frame_render::ImageFormatsEntry* vornelo_image_formats_entry() {
  static const frame_render::ImageFormatsEntry entry{.read = frame_render::read};
  return &entry;
}
