// BMP headers, checked before the general image library opens the file: an uncompressed
// picture's rows are stored whole, so a header claiming more rows than the file holds is known
// from the header alone, before the library reserves and reads anything.
#include "image_readers.h"

namespace frame_render::image_readers {
namespace {

// Stored without compression: plain rows, or rows read through colour masks.
constexpr std::uint32_t kPlainRows = 0, kMaskedRows = 3, kMaskedRowsWithAlpha = 6;

}  // namespace

std::string check_bmp_header(const std::string& head, std::uint64_t file_bytes) {
  if (head.size() < 26) return "";  // too short to say anything: the library's reader answers
  const std::uint32_t info_size = le32(head, 14), pixels_at = le32(head, 10);
  std::int64_t width = 0, height = 0;
  std::uint32_t bits = 0, compression = kPlainRows;
  if (info_size == 12) {
    width = le16(head, 18), height = le16(head, 20), bits = le16(head, 24);
  } else if (info_size >= 40 && head.size() >= 34) {
    width = std::int32_t(le32(head, 18)), height = std::int32_t(le32(head, 22));
    bits = le16(head, 28), compression = le32(head, 30);
  } else {
    return "";
  }
  if (height < 0) height = -height;  // stored top row first
  if (width <= 0 || height <= 0) return "";
  if (width > kMaxImageSide || height > kMaxImageSide) return too_large_text(width, height);
  // Run-length and embedded pictures can stand for many pixels in a few bytes: no useful bound.
  if (compression != kPlainRows && compression != kMaskedRows && compression != kMaskedRowsWithAlpha) return "";
  if (bits == 0 || bits > 32) return "";
  const std::uint64_t row = (std::uint64_t(width) * bits + 31) / 32 * 4;
  // The last row's padding is sometimes left out by writers.
  const std::uint64_t least = std::uint64_t(pixels_at) + row * std::uint64_t(height - 1) +
                              (std::uint64_t(width) * bits + 7) / 8;
  if (file_bytes < least)
    return "file too short for a " + std::to_string(width) + "x" + std::to_string(height) + " image";
  return "";
}

}  // namespace frame_render::image_readers
