// DDS headers, checked before the general image library opens the file: its reader decodes the
// whole surface at once by the header's sides, and loops forever on a colour mask that is zero.
#include <algorithm>

#include "image_readers.h"

namespace frame_render::image_readers {
namespace {

constexpr std::uint32_t kAlphaPixels = 0x1, kAlpha = 0x2, kFourCc = 0x4, kRgb = 0x40, kLuminance = 0x20000;

}  // namespace

std::string check_dds_header(const std::string& head, std::uint64_t file_bytes) {
  if (head.size() < 128) return "corrupt image data (the DDS header is cut short)";
  const std::uint64_t height = le32(head, 12), width = le32(head, 16);
  if (width == 0 || height == 0) return "image has no pixels";
  if (width > kMaxImageSide || height > kMaxImageSide) return too_large_text(width, height);
  const std::uint32_t flags = le32(head, 80), fourcc = le32(head, 84), bits = le32(head, 88);
  const std::uint32_t r = le32(head, 92), g = le32(head, 96), b = le32(head, 100), a = le32(head, 104);
  std::uint64_t least = 0;
  if ((flags & kFourCc) && fourcc != 0) {
    least = ((width + 3) / 4) * ((height + 3) / 4) * 8;  // the smallest block: 8 bytes for 4 x 4 pixels
  } else {
    const bool empty_mask = ((flags & kRgb) && (r == 0 || g == 0 || b == 0)) || ((flags & kLuminance) && r == 0) ||
                            ((flags & (kAlphaPixels | kAlpha)) && a == 0);
    if (empty_mask) return "corrupt image data (a DDS colour mask is empty)";
    least = (width * height * std::max<std::uint64_t>(bits, 1) + 7) / 8;
  }
  if (file_bytes < 128 + least)
    return "file too short for a " + std::to_string(width) + "x" + std::to_string(height) + " image";
  return "";
}

}  // namespace frame_render::image_readers
