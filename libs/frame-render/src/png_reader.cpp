// PNG through libpng: every colour type and depth to 8-bit straight RGBA (16-bit samples
// rounded, a transparency chunk made alpha, no gamma applied, as the file holds it).
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <memory>

#include "image_readers.h"

namespace frame_render::image_readers {
namespace {

struct PngFailure {
  char text[256] = {};
};

void on_png_error(png_structp png, png_const_charp text) {
  auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
  std::snprintf(failure->text, sizeof failure->text, "%s", text ? text : "");
  png_longjmp(png, 1);
}
void on_png_warning(png_structp, png_const_charp) {}

// The library leaves by longjmp on an error, so the two steps that call it hold nothing that
// needs destroying.
bool read_header(png_structp png, png_infop info, std::FILE* file, png_uint_32* width, png_uint_32* height) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, file);
  png_read_info(png, info);
  const int colour = png_get_color_type(png, info), depth = png_get_bit_depth(png, info);
  const bool keyed = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (keyed) png_set_tRNS_to_alpha(png);
  if (depth == 16) png_set_scale_16(png);
  if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  if (!(colour & PNG_COLOR_MASK_ALPHA) && !keyed) png_set_filler(png, 0xff, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  *width = png_get_image_width(png, info);
  *height = png_get_image_height(png, info);
  return png_get_rowbytes(png, info) == std::size_t(*width) * 4;
}

bool read_rows(png_structp png, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, rows);
  return true;
}

bool read_row(png_structp png, png_bytep row) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_row(png, row, nullptr);
  return true;
}

struct PngReader {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngReader() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

}  // namespace

json::Result<RgbaBitmap> read_png(const Source& source) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(source.path.c_str(), "rb"), std::fclose);
  if (!file) return json::Error{"cannot open the file"};
  PngFailure failure;
  PngReader reader;
  reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &failure, on_png_error, on_png_warning);
  if (!reader.png) return json::Error{"cannot start the PNG reader"};
  reader.info = png_create_info_struct(reader.png);
  if (!reader.info) return json::Error{"cannot start the PNG reader"};
  // Text and other side chunks are not kept: a file cannot make the reader hold many or large ones.
  png_set_chunk_cache_max(reader.png, 128);
  png_set_chunk_malloc_max(reader.png, std::size_t(8) << 20);
  png_uint_32 w = 0, h = 0;
  if (!read_header(reader.png, reader.info, file.get(), &w, &h))
    return json::Error{failure.text[0] ? failure.text : "cannot open the file as png"};
  const std::size_t stride = std::size_t(w) * 4, row_pointers = std::size_t(h) * sizeof(png_bytep);
  if (auto refusal = admit(source, "png", w, h, stride * h + row_pointers); !refusal.empty())
    return json::Error{refusal};
  RgbaBitmap b;
  b.width = w;
  b.height = h;
  const auto corrupt = [&] { return json::Error{failure.text[0] ? failure.text : "corrupt image data"}; };
  if (png_get_interlace_type(reader.png, reader.info) != PNG_INTERLACE_NONE) {
    // The passes revisit every row: the whole picture is there from the start.
    b.pixels.resize(stride * h);
    std::vector<png_bytep> rows(h);
    for (std::size_t y = 0; y < h; ++y) rows[y] = b.pixels.data() + y * stride;
    if (!read_rows(reader.png, rows.data())) return corrupt();
    return b;
  }
  // Rows are added as they decode, so a file whose data ends early has only touched the memory
  // of the rows it held.
  b.pixels.reserve(stride * h);
  for (std::size_t y = 0; y < h; ++y) {
    b.pixels.resize(stride * (y + 1));
    if (!read_row(reader.png, b.pixels.data() + stride * y)) return corrupt();
  }
  return b;
}

}  // namespace frame_render::image_readers
