// OpenEXR headers, walked before the general image library opens the file: the library takes
// each attribute's length and the data window on trust and allocates by them, so a few hundred
// bytes claiming a gigabyte-long attribute or billions of rows would cost that memory at once.
#include <fstream>
#include <vector>

#include "image_readers.h"

namespace frame_render::image_readers {
namespace {

std::uint32_t le32(const char* p) {
  return std::uint32_t(std::uint8_t(p[0])) | (std::uint32_t(std::uint8_t(p[1])) << 8) |
         (std::uint32_t(std::uint8_t(p[2])) << 16) | (std::uint32_t(std::uint8_t(p[3])) << 24);
}

// Scan lines per chunk of each compression (the file's offset table has one entry a chunk).
std::uint64_t lines_per_chunk(int compression) {
  switch (compression) {
    case 3: case 5: return 16;           // zip, pxr24
    case 4: case 6: case 7: case 8: return 32;  // piz, b44, b44a, dwaa
    case 9: return 256;                  // dwab
    default: return 1;                   // none, rle, zips and any later one
  }
}

struct Part {
  bool has_window = false;
  std::int64_t x_min = 0, y_min = 0, x_max = -1, y_max = -1;
  int compression = 0;
  std::uint32_t tile_w = 0, tile_h = 0;
};

// A null-terminated name of at most `limit` characters; false when it is longer or cut off.
bool read_name(std::ifstream& in, std::string& name, std::size_t limit) {
  name.clear();
  for (char c; in.get(c);) {
    if (c == '\0') return true;
    if (name.size() == limit) return false;
    name += c;
  }
  return false;
}

}  // namespace

std::string check_exr_header(const std::string& path, std::uint64_t file_bytes) {
  std::ifstream in(path, std::ios::binary);
  char start[8];
  if (!in.read(start, 8)) return "corrupt image data (the OpenEXR header is cut short)";
  const std::uint32_t flags = le32(start + 4);
  const bool multipart = (flags & 0x1000) != 0;
  const std::size_t name_limit = (flags & 0x400) ? 255 : 31;
  std::vector<Part> parts;
  // Each header is a list of attributes ended by an empty name; several parts end with an
  // empty header.
  for (;;) {
    Part part;
    std::size_t attributes = 0;
    std::string name, type;
    for (;;) {
      if (!read_name(in, name, name_limit)) return "corrupt image data (an OpenEXR attribute name is malformed)";
      if (name.empty()) break;
      if (++attributes > 4096) return "corrupt image data (too many OpenEXR attributes)";
      char size_bytes[4];
      if (!read_name(in, type, name_limit) || !in.read(size_bytes, 4))
        return "corrupt image data (an OpenEXR attribute is malformed)";
      const std::uint64_t size = le32(size_bytes);
      const std::uint64_t at = std::uint64_t(in.tellg());
      if (size > 0x7fffffff || at + size > file_bytes)
        return "corrupt image data (the OpenEXR attribute " + name + " runs past the end of the file)";
      // Only the small values read here are kept; the others are stepped over.
      std::string value(std::size_t(size <= 64 ? size : 0), '\0');
      if (size <= 64 && !in.read(value.data(), std::streamsize(size)))
        return "corrupt image data (the OpenEXR header is cut short)";
      if (size > 64) in.seekg(std::streamoff(size), std::ios::cur);
      if (name == "dataWindow" && type == "box2i" && size == 16) {
        part.has_window = true;
        part.x_min = std::int32_t(le32(value.data())), part.y_min = std::int32_t(le32(value.data() + 4));
        part.x_max = std::int32_t(le32(value.data() + 8)), part.y_max = std::int32_t(le32(value.data() + 12));
      } else if (name == "compression" && type == "compression" && size == 1) {
        part.compression = std::uint8_t(value[0]);
      } else if (name == "tiles" && type == "tiledesc" && size == 9) {
        part.tile_w = le32(value.data()), part.tile_h = le32(value.data() + 4);
      }
    }
    if (attributes == 0 && multipart && !parts.empty()) break;  // the empty header after the parts
    parts.push_back(part);
    if (!multipart) break;
    if (parts.size() > 1024) return "corrupt image data (too many OpenEXR parts)";
  }
  const std::uint64_t header_end = std::uint64_t(in.tellg());
  std::uint64_t chunks = 0;
  for (const Part& p : parts) {
    if (!p.has_window) return "corrupt image data (an OpenEXR part has no data window)";
    if (p.x_max < p.x_min || p.y_max < p.y_min) return "image has no pixels";
    const std::uint64_t w = std::uint64_t(p.x_max - p.x_min + 1), h = std::uint64_t(p.y_max - p.y_min + 1);
    if (w > kMaxImageSide || h > kMaxImageSide) return too_large_text(w, h);
    chunks += p.tile_w && p.tile_h ? ((w + p.tile_w - 1) / p.tile_w) * ((h + p.tile_h - 1) / p.tile_h)
                                   : (h + lines_per_chunk(p.compression) - 1) / lines_per_chunk(p.compression);
  }
  // Every chunk has an entry of eight bytes in the offset table after the headers.
  if (file_bytes < header_end + 8 * chunks) return "file too short for its OpenEXR chunks";
  return "";
}

}  // namespace frame_render::image_readers
