// The module behind SVG pictures: librsvg and cairo, with the toolkit libraries they bring, are
// linked here only, so a process maps them with the first drawing it shows. Drawings are drawn
// at the size asked (sharp at any size), else at their own.
#include <librsvg/rsvg.h>

#include <cmath>

#include "module_entries.h"

namespace frame_render {
namespace {

struct Handle {
  RsvgHandle* handle = nullptr;
  ~Handle() {
    if (handle) g_object_unref(handle);
  }
};

std::string error_text(GError* e, const char* otherwise) {
  std::string text = e && e->message ? e->message : otherwise;
  if (e) g_error_free(e);
  return text;
}

// The drawing's own size in pixels (at 96 per inch): its width and height, else its view box's.
bool own_size(RsvgHandle* h, double* w, double* h_out) {
  if (rsvg_handle_get_intrinsic_size_in_pixels(h, w, h_out) && *w > 0 && *h_out > 0) return true;
  gboolean has_w = FALSE, has_h = FALSE, has_box = FALSE;
  RsvgLength lw{}, lh{};
  RsvgRectangle box{};
  rsvg_handle_get_intrinsic_dimensions(h, &has_w, &lw, &has_h, &lh, &has_box, &box);
  if (has_box && box.width > 0 && box.height > 0) {
    *w = box.width;
    *h_out = box.height;
    return true;
  }
  return false;
}

ForeignImage draw(const std::string& path, std::uint32_t width, std::uint32_t height, const ForeignImageAdmit& admit) {
  GError* e = nullptr;
  Handle h{rsvg_handle_new_from_file(path.c_str(), &e)};
  if (!h.handle) return ForeignImage::failure(error_text(e, "cannot read the drawing"));
  rsvg_handle_set_dpi(h.handle, 96);
  double ow = 0, oh = 0;
  if (!own_size(h.handle, &ow, &oh)) {
    // A drawing that states no size at all: the size a web page gives it.
    ow = 300;
    oh = 150;
  }
  if (width == 0 || height == 0) {
    width = std::uint32_t(std::max(1.0, std::ceil(ow - 1e-6)));
    height = std::uint32_t(std::max(1.0, std::ceil(oh - 1e-6)));
  }
  if (std::string refusal = admit(width, height, 4); !refusal.empty()) return ForeignImage::failure(refusal);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(width), int(height));
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return ForeignImage::failure("out of memory for the drawing");
  }
  cairo_t* cr = cairo_create(surface);
  const RsvgRectangle viewport{0, 0, double(width), double(height)};
  const gboolean drawn = rsvg_handle_render_document(h.handle, cr, &viewport, &e);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  ForeignImage out;
  if (!drawn) {
    cairo_surface_destroy(surface);
    return ForeignImage::failure(error_text(e, "cannot draw the drawing"));
  }
  out.width = width;
  out.height = height;
  out.channels = 4;
  out.alpha_channel = 3;
  out.samples.resize(std::size_t(width) * height * 4);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  // Cairo's native-endian premultiplied ARGB words to straight RGBA bytes.
  for (std::uint32_t y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + std::size_t(y) * std::size_t(stride));
    std::uint8_t* d = out.samples.data() + std::size_t(y) * width * 4;
    for (std::uint32_t x = 0; x < width; ++x, d += 4) {
      const std::uint32_t px = row[x];
      const unsigned a = px >> 24, r = (px >> 16) & 0xff, g = (px >> 8) & 0xff, b = px & 0xff;
      if (a == 0) {
        d[0] = d[1] = d[2] = d[3] = 0;
        continue;
      }
      d[0] = std::uint8_t(std::min(255u, (r * 255 + a / 2) / a));
      d[1] = std::uint8_t(std::min(255u, (g * 255 + a / 2) / a));
      d[2] = std::uint8_t(std::min(255u, (b * 255 + a / 2) / a));
      d[3] = std::uint8_t(a);
    }
  }
  cairo_surface_destroy(surface);
  return out;
}

ForeignImage own_size_of(const std::string& path) {
  GError* e = nullptr;
  Handle h{rsvg_handle_new_from_file(path.c_str(), &e)};
  if (!h.handle) return ForeignImage::failure(error_text(e, "cannot read the drawing"));
  rsvg_handle_set_dpi(h.handle, 96);
  double ow = 300, oh = 150;
  own_size(h.handle, &ow, &oh);
  ForeignImage out;
  out.width = std::uint32_t(std::max(1.0, std::ceil(ow - 1e-6)));
  out.height = std::uint32_t(std::max(1.0, std::ceil(oh - 1e-6)));
  return out;
}

}  // namespace
}  // namespace frame_render

// The module's entry, of the type the loader calls it by (an SvgPicturesEntry behind the pointer).
extern "C" const void* vornelo_svg_pictures_entry() {
  static const frame_render::SvgPicturesEntry entry{.draw = frame_render::draw, .own_size = frame_render::own_size_of};
  return &entry;
}
