// TIFF headers, checked before the general image library opens the file: for some layouts (YCbCr
// among them) the library decodes the whole picture into one buffer of the sides the first
// directory claims, so the sides are held against the least the file must hold for them.
#include <algorithm>
#include <fstream>

#include "image_readers.h"

namespace frame_render::image_readers {
namespace {

struct Reader {
  std::string bytes;
  bool big_endian = false;
  std::uint32_t u16(std::size_t o) const {
    const auto a = std::uint32_t(std::uint8_t(bytes[o])), b = std::uint32_t(std::uint8_t(bytes[o + 1]));
    return big_endian ? (a << 8) | b : a | (b << 8);
  }
  std::uint32_t u32(std::size_t o) const {
    return big_endian ? (u16(o) << 16) | u16(o + 2) : u16(o) | (u16(o + 2) << 16);
  }
};

// The least the compressed data of a w x h picture can be, by the compression's greatest
// expansion; 0 where none is known (the shared decode allowance still bounds those).
std::uint64_t least_data_bytes(std::uint32_t compression, std::uint64_t w, std::uint64_t h, std::uint64_t bits) {
  const std::uint64_t raw = (w * h * std::max<std::uint64_t>(bits, 1) + 7) / 8;
  switch (compression) {
    case 1: return raw;                     // none
    case 32773: return raw / 64;            // PackBits: 128 bytes from 2
    case 5: return raw / 1400;              // LZW: a dictionary's strings at most once each
    case 8: case 32946: return raw / 1032;  // deflate
    case 6: case 7: return w * h / 256;     // JPEG: at least two bits for each 8 x 8 block of luma
    default: return 0;
  }
}

}  // namespace

std::string check_tiff_header(const std::string& path, std::uint64_t file_bytes) {
  std::ifstream in(path, std::ios::binary);
  Reader r;
  r.bytes.assign(8, '\0');
  if (!in.read(r.bytes.data(), 8)) return "corrupt image data (the TIFF header is cut short)";
  r.big_endian = r.bytes[0] == 'M';
  if (r.u16(2) != 42) return "";  // BigTIFF and the like: left to the library and the allowance
  const std::uint64_t ifd = r.u32(4);
  if (ifd + 2 > file_bytes) return "corrupt image data (the TIFF directory lies past the end of the file)";
  in.seekg(std::streamoff(ifd));
  r.bytes.assign(2, '\0');
  if (!in.read(r.bytes.data(), 2)) return "corrupt image data (the TIFF header is cut short)";
  const std::uint64_t entries = r.u16(0);
  if (ifd + 2 + entries * 12 > file_bytes) return "corrupt image data (the TIFF directory runs past the end of the file)";
  r.bytes.assign(std::size_t(entries * 12), '\0');
  if (!in.read(r.bytes.data(), std::streamsize(r.bytes.size()))) return "corrupt image data (the TIFF header is cut short)";
  std::uint64_t width = 0, height = 0, bits = 1;
  std::uint32_t compression = 1;
  for (std::size_t i = 0; i < entries; ++i) {
    const std::size_t e = i * 12;
    const std::uint32_t tag = r.u16(e), type = r.u16(e + 2), count = r.u32(e + 4);
    // A SHORT is in the first half of the value field, a LONG fills it.
    const std::uint32_t value = type == 3 ? r.u16(e + 8) : r.u32(e + 8);
    if ((type != 3 && type != 4) || count == 0) continue;
    if (tag == 256) width = value;
    if (tag == 257) height = value;
    if (tag == 259) compression = value;
    if (tag == 258 && type == 3 && count <= 2) bits = value;  // several samples' bits stand elsewhere: 1 is the least
  }
  if (width == 0 || height == 0) return "";  // the library says what is missing
  if (width > kMaxImageSide || height > kMaxImageSide) return too_large_text(width, height);
  if (file_bytes < least_data_bytes(compression, width, height, bits))
    return "file too short for a " + std::to_string(width) + "x" + std::to_string(height) + " image";
  return "";
}

}  // namespace frame_render::image_readers
