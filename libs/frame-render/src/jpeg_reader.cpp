// JPEG through libjpeg-turbo: grey, YCbCr and RGB files to RGBA by the library, CMYK and YCCK
// files converted here (Adobe's inverted inks as such). The orientation tag is applied by the caller
// (image_orientation.cpp).
#include <cstdio>
// jpeglib.h needs FILE and size_t declared before it.
#include <jerror.h>
#include <jpeglib.h>

#include <csetjmp>
#include <memory>

#include "image_readers.h"

namespace frame_render::image_readers {
namespace {

struct JpegFailure {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char text[JMSG_LENGTH_MAX] = {};
};

[[noreturn]] void on_jpeg_error(j_common_ptr info) {
  auto* failure = reinterpret_cast<JpegFailure*>(info->err);
  info->err->format_message(info, failure->text);
  std::longjmp(failure->jump, 1);
}

// Warnings are dropped, except those that say the data ended (or lost its place) before the
// picture did: the library would make up the rest, so a few bytes could buy a long decode of a
// large picture they never held.
void on_jpeg_message(j_common_ptr info, int level) {
  const int code = info->err->msg_code;
  if (level == -1 && (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER || code == JWRN_MUST_RESYNC))
    on_jpeg_error(info);
}

struct JpegReader {
  jpeg_decompress_struct info{};
  JpegFailure failure;
  bool created = false;
  ~JpegReader() {
    if (created) jpeg_destroy_decompress(&info);
  }
};

// The library leaves by longjmp on an error, so the steps that call it hold nothing that needs
// destroying.
bool read_header(JpegReader* r, std::FILE* file) {
  if (setjmp(r->failure.jump)) return false;
  jpeg_create_decompress(&r->info);
  r->created = true;
  jpeg_stdio_src(&r->info, file);
  jpeg_read_header(&r->info, TRUE);
  const J_COLOR_SPACE in = r->info.jpeg_color_space;
  r->info.out_color_space = in == JCS_CMYK || in == JCS_YCCK ? JCS_CMYK : JCS_EXT_RGBA;
  return true;
}

bool start(JpegReader* r, std::size_t max_memory) {
  if (setjmp(r->failure.jump)) return false;
  // Whole-picture buffers (progressive files) beyond what was reserved fail instead of growing.
  r->info.mem->max_memory_to_use = long(max_memory);
  jpeg_start_decompress(&r->info);
  if (r->info.output_components != 4) ERREXIT(&r->info, JERR_BAD_J_COLORSPACE);
  return true;
}

bool read_row(JpegReader* r, std::uint8_t* row) {
  if (setjmp(r->failure.jump)) return false;
  JSAMPROW rows[1] = {row};
  return jpeg_read_scanlines(&r->info, rows, 1) == 1;  // a file source never suspends
}

void cmyk_to_rgba(std::vector<std::uint8_t>& pixels, bool inverted) {
  for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
    unsigned c = pixels[i], m = pixels[i + 1], y = pixels[i + 2], k = pixels[i + 3];
    if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
    pixels[i] = std::uint8_t((c * k + 127) / 255);
    pixels[i + 1] = std::uint8_t((m * k + 127) / 255);
    pixels[i + 2] = std::uint8_t((y * k + 127) / 255);
    pixels[i + 3] = 255;
  }
}

}  // namespace

json::Result<RgbaBitmap> read_jpeg(const Source& source) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(source.path.c_str(), "rb"), std::fclose);
  if (!file) return json::Error{"cannot open the file"};
  auto reader = std::make_unique<JpegReader>();
  reader->info.err = jpeg_std_error(&reader->failure.manager);
  reader->failure.manager.error_exit = on_jpeg_error;
  reader->failure.manager.emit_message = on_jpeg_message;
  if (!read_header(reader.get(), file.get()))
    return json::Error{reader->failure.text[0] ? reader->failure.text : "cannot open the file as jpeg"};
  const std::uint64_t w = reader->info.image_width, h = reader->info.image_height;
  // At its largest the decode holds our picture and, for a progressive file, two bytes a sample
  // of every component for the whole (block-rounded) picture.
  const std::uint64_t blocks = ((w + 15) / 16 * 16) * ((h + 15) / 16 * 16);
  const std::size_t whole_picture = std::size_t(blocks * 2 * std::uint64_t(reader->info.num_components));
  const std::size_t working = std::size_t(64) << 20;  // row buffers and tables
  if (auto refusal = admit(source, "jpeg", w, h, std::size_t(w * h * 4) + whole_picture + working); !refusal.empty())
    return json::Error{refusal};
  const auto corrupt = [&] {
    return json::Error{reader->failure.text[0] ? reader->failure.text : "corrupt image data"};
  };
  if (!start(reader.get(), whole_picture + working)) return corrupt();
  RgbaBitmap b;
  b.width = std::uint32_t(w);
  b.height = std::uint32_t(h);
  // Rows are added as they decode: a file whose data ends early has touched only its rows.
  const std::size_t stride = std::size_t(w) * 4;
  b.pixels.reserve(stride * h);
  for (std::size_t y = 0; y < h; ++y) {
    b.pixels.resize(stride * (y + 1));
    if (!read_row(reader.get(), b.pixels.data() + stride * y)) return corrupt();
  }
  if (reader->info.out_color_space == JCS_CMYK) cmyk_to_rgba(b.pixels, reader->info.saw_Adobe_marker);
  return b;
}

}  // namespace frame_render::image_readers
