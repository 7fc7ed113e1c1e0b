// GIF through giflib: the first frame on the logical screen, which starts transparent; the
// frame's transparent colour leaves the screen as it was. Later frames are not read.
#include <fcntl.h>
#include <gif_lib.h>
#include <unistd.h>

#include <memory>

#include "base/regular_file.h"
#include "image_readers.h"

namespace frame_render::image_readers {
namespace {

// GifErrorString gives null for a code it does not know, and building a std::string from null is
// undefined, so the caller's own wording stands in.
std::string gif_error_text(int code, const char* otherwise) {
  const char* text = GifErrorString(code);
  return text ? text : otherwise;
}

// DGifCloseFile also closes the descriptor, so every early return in read_gif releases both. Its
// error code is dropped because the pixels are already read or the read has already failed.
struct GifCloser {
  void operator()(GifFileType* gif) const {
    int ignored = 0;
    DGifCloseFile(gif, &ignored);
  }
};
using GifFile = std::unique_ptr<GifFileType, GifCloser>;

// The frame's rows in the order the file holds them: interlaced files in their four passes.
std::vector<int> row_order(int height, bool interlaced) {
  std::vector<int> order;
  order.reserve(std::size_t(height));
  if (!interlaced) {
    for (int y = 0; y < height; ++y) order.push_back(y);
    return order;
  }
  // The four passes visit each row once. With a height of 10 the order is 0, 8, then 4, then 2, 6,
  // then 1, 3, 5, 7, 9.
  constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass)
    for (int y = kStart[pass]; y < height; y += kStep[pass]) order.push_back(y);
  return order;
}

}  // namespace

// Walks the records in file order, keeping the transparent index from any graphics control
// extension, and returns as soon as the first image is painted.
json::Result<RgbaBitmap> read_gif(const Source& source) {
  int open_error = 0;
  const int fd = base::open_regular_file(source.path, open_error);
  if (fd < 0) return json::Error{open_error == 0 ? "not a file" : "cannot open the file"};
  int error = 0;
  GifFile gif(DGifOpenFileHandle(fd, &error));  // owns the descriptor from here, also on failure
  if (!gif) return json::Error{gif_error_text(error, "cannot open the file as gif")};
  // Negative sides become 0 before the unsigned conversion, which would otherwise turn them into
  // huge values.
  const std::uint64_t w = std::uint64_t(std::max(0, gif->SWidth)), h = std::uint64_t(std::max(0, gif->SHeight));
  // Must come before the pixel buffer is allocated, since the screen size is only the file's
  // claim. A non-empty text means refusal.
  if (auto refusal = admit(source, "gif", w, h, std::size_t(w * h * 4)); !refusal.empty())
    return json::Error{refusal};
  RgbaBitmap b;
  b.width = std::uint32_t(w);
  b.height = std::uint32_t(h);
  b.pixels.assign(std::size_t(w * h * 4), 0);
  // This value is negative, so no pixel index equals it until an extension names a transparent
  // one.
  int transparent = NO_TRANSPARENT_COLOR;
  for (;;) {
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &record) == GIF_ERROR)
      return json::Error{gif_error_text(gif->Error, "corrupt image data")};
    if (record == TERMINATE_RECORD_TYPE) return json::Error{"the GIF holds no frame"};
    if (record == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR)
        return json::Error{gif_error_text(gif->Error, "corrupt image data")};
      // The first byte of a block is its length and the data starts at block + 1.
      if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
        GraphicsControlBlock control;
        if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) transparent = control.TransparentColor;
      }
      // The remaining sub-blocks must be consumed, or the next record type would be read from the
      // middle of the extension.
      while (block)
        if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR)
          return json::Error{gif_error_text(gif->Error, "corrupt image data")};
      continue;
    }
    if (record != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif.get()) == GIF_ERROR)
      return json::Error{gif_error_text(gif->Error, "corrupt image data")};
    const GifImageDesc& frame = gif->Image;
    // A frame's own colour table takes precedence over the screen's.
    const ColorMapObject* colours = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
    if (!colours) return json::Error{"the GIF frame has no colour table"};
    // The frame's own sides bound the decode as the screen's bound the picture.
    const std::uint64_t fw = std::uint64_t(std::max(0, frame.Width)), fh = std::uint64_t(std::max(0, frame.Height));
    if (fw == 0 || fh == 0) return json::Error{"image has no pixels"};
    if (fw > kMaxImageSide || fh > kMaxImageSide) return json::Error{too_large_text(fw, fh)};
    if (source.file_bytes < fewest_file_bytes("gif", fw, fh))
      return json::Error{"file too short for a " + std::to_string(fw) + "x" + std::to_string(fh) + " image"};
    std::vector<GifPixelType> row(fw);
    for (int y : row_order(int(fh), frame.Interlace)) {
      // Rows are decoded in sequence, so one that falls off the screen must still be read before
      // it is skipped.
      if (DGifGetLine(gif.get(), row.data(), int(fw)) == GIF_ERROR)
        return json::Error{gif_error_text(gif->Error, "corrupt image data")};
      const std::int64_t sy = std::int64_t(frame.Top) + y;
      if (sy < 0 || std::uint64_t(sy) >= h) continue;
      for (std::uint64_t x = 0; x < fw; ++x) {
        const std::int64_t sx = std::int64_t(frame.Left) + std::int64_t(x);
        // Clips to the screen: with Left 5 and a screen 8 wide, only x from 0 to 2 lands. A
        // transparent pixel keeps its zero alpha.
        if (sx < 0 || std::uint64_t(sx) >= w || row[x] == transparent) continue;
        std::uint8_t* d = b.pixels.data() + (std::uint64_t(sy) * w + std::uint64_t(sx)) * 4;
        if (row[x] < colours->ColorCount) {
          const GifColorType& c = colours->Colors[row[x]];
          d[0] = c.Red, d[1] = c.Green, d[2] = c.Blue;
        }
        d[3] = 255;  // an index past the table is black, as most readers show it
      }
    }
    return b;
  }
}

}  // namespace frame_render::image_readers
