// The orientation a camera records instead of turning the pixels (a portrait phone photo is
// stored sideways with a tag that says how to show it): found in the file's EXIF block (JPEG's
// APP1, PNG's eXIf chunk, WebP's EXIF chunk) or a TIFF file's own first directory, and applied
// to the decoded picture so that it is shown upright everywhere.
#include <algorithm>
#include <cstring>
#include <fstream>

#include "image_readers.h"

namespace frame_render::image_readers {
namespace {

std::uint32_t be16(std::string_view s, std::size_t o) {
  return (std::uint32_t(std::uint8_t(s[o])) << 8) | std::uint32_t(std::uint8_t(s[o + 1]));
}
std::uint32_t be32(std::string_view s, std::size_t o) { return (be16(s, o) << 16) | be16(s, o + 2); }
std::uint32_t le16v(std::string_view s, std::size_t o) {
  return std::uint32_t(std::uint8_t(s[o])) | (std::uint32_t(std::uint8_t(s[o + 1])) << 8);
}
std::uint32_t le32v(std::string_view s, std::size_t o) { return le16v(s, o) | (le16v(s, o + 2) << 16); }

std::string read_at(std::ifstream& in, std::uint64_t offset, std::size_t n) {
  std::string out(n, '\0');
  in.clear();
  in.seekg(std::streamoff(offset));
  in.read(out.data(), std::streamsize(n));
  out.resize(std::size_t(in.gcount()));
  return out;
}

// The EXIF block's TIFF part from a JPEG: the APP1 segments before the picture's data.
std::string jpeg_exif(std::ifstream& in) {
  std::uint64_t at = 2;
  for (int segments = 0; segments < 64; ++segments) {
    const std::string marker = read_at(in, at, 4);
    if (marker.size() < 4 || std::uint8_t(marker[0]) != 0xff) return "";
    const unsigned kind = std::uint8_t(marker[1]);
    if (kind == 0xda || kind == 0xd9) return "";  // the picture's data, or its end
    const std::uint32_t length = be16(marker, 2);
    if (length < 2) return "";
    if (kind == 0xe1 && length > 8) {
      const std::string body = read_at(in, at + 4, length - 2);
      if (body.size() == length - 2 && body.compare(0, 6, std::string("Exif\0\0", 6)) == 0) return body.substr(6);
    }
    at += 2 + length;
  }
  return "";
}

// PNG's eXIf chunk holds the TIFF part itself.
std::string png_exif(std::ifstream& in, std::uint64_t file_bytes) {
  std::uint64_t at = 8;
  while (at + 8 <= file_bytes) {
    const std::string head = read_at(in, at, 8);
    if (head.size() < 8) return "";
    const std::uint32_t length = be32(head, 0);
    const std::string_view type(head.data() + 4, 4);
    if (type == "eXIf") return length <= (1u << 20) ? read_at(in, at + 8, length) : "";
    if (type == "IEND") return "";
    at += 12 + std::uint64_t(length);
  }
  return "";
}

// WebP's EXIF chunk (of the extended format), anywhere among the file's chunks.
std::string webp_exif(std::ifstream& in, std::uint64_t file_bytes) {
  std::uint64_t at = 12;
  while (at + 8 <= file_bytes) {
    const std::string head = read_at(in, at, 8);
    if (head.size() < 8) return "";
    const std::uint32_t length = le32v(head, 4);
    if (std::string_view(head.data(), 4) == "EXIF") {
      std::string body = length <= (1u << 20) ? read_at(in, at + 8, length) : "";
      // Some writers keep JPEG's "Exif" prefix here too.
      if (body.compare(0, 6, std::string("Exif\0\0", 6)) == 0) body.erase(0, 6);
      return body;
    }
    at += 8 + std::uint64_t(length) + (length & 1);
  }
  return "";
}

}  // namespace

int tiff_orientation(std::string_view tiff) {
  if (tiff.size() < 8) return 1;
  const bool little = tiff.compare(0, 4, std::string_view("II*\0", 4)) == 0;
  if (!little && tiff.compare(0, 4, std::string_view("MM\0*", 4)) != 0) return 1;
  auto u16 = [&](std::size_t o) { return little ? le16v(tiff, o) : be16(tiff, o); };
  auto u32 = [&](std::size_t o) { return little ? le32v(tiff, o) : be32(tiff, o); };
  const std::uint64_t ifd = u32(4);
  if (ifd + 2 > tiff.size()) return 1;
  const std::uint32_t entries = u16(std::size_t(ifd));
  for (std::uint32_t i = 0; i < entries; ++i) {
    const std::uint64_t e = ifd + 2 + 12 * std::uint64_t(i);
    if (e + 12 > tiff.size()) return 1;
    if (u16(std::size_t(e)) != 0x0112) continue;
    // A SHORT, held in the first two bytes of the entry's value.
    if (u16(std::size_t(e + 2)) != 3 || u32(std::size_t(e + 4)) < 1) return 1;
    const std::uint32_t v = u16(std::size_t(e + 8));
    return v >= 1 && v <= 8 ? int(v) : 1;
  }
  return 1;
}

int file_orientation(const std::string& path, const std::string& format, std::uint64_t file_bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return 1;
  if (format == "jpeg") return tiff_orientation(jpeg_exif(in));
  if (format == "png") return tiff_orientation(png_exif(in, file_bytes));
  if (format == "webp") return tiff_orientation(webp_exif(in, file_bytes));
  if (format == "tiff") {
    // The first directory, wherever it lies (writers often put it after the pixels), read into a
    // block of its own behind a header that points at it.
    const std::string head = read_at(in, 0, 8);
    if (head.size() < 8) return 1;
    const bool little = head[0] == 'I';
    const std::uint64_t at = little ? le32v(head, 4) : be32(head, 4);
    const std::string count = read_at(in, at, 2);
    if (count.size() < 2) return 1;
    const std::uint32_t entries = std::min<std::uint32_t>(little ? le16v(count, 0) : be16(count, 0), 4096);
    const std::string ifd = read_at(in, at, 2 + 12 * std::size_t(entries));
    const std::string eight = little ? std::string("\x08\0\0\0", 4) : std::string("\0\0\0\x08", 4);
    return tiff_orientation(head.substr(0, 4) + eight + ifd);
  }
  return 1;
}

RgbaBitmap oriented(RgbaBitmap in, int orientation) {
  if (orientation < 2 || orientation > 8) return in;
  const std::size_t w = in.width, h = in.height;
  const bool turned = orientation >= 5;
  RgbaBitmap out;
  out.width = std::uint32_t(turned ? h : w);
  out.height = std::uint32_t(turned ? w : h);
  out.pixels.resize(in.pixels.size());
  const std::size_t ow = out.width, oh = out.height;
  const std::uint8_t* src = in.pixels.data();
  std::uint8_t* dst = out.pixels.data();
  for (std::size_t oy = 0; oy < oh; ++oy) {
    for (std::size_t ox = 0; ox < ow; ++ox) {
      std::size_t ix = ox, iy = oy;
      switch (orientation) {
        case 2: ix = w - 1 - ox; break;                       // mirrored
        case 3: ix = w - 1 - ox, iy = h - 1 - oy; break;      // upside down
        case 4: iy = h - 1 - oy; break;                       // mirrored upside down
        case 5: ix = oy, iy = ox; break;                      // mirrored, turned
        case 6: ix = oy, iy = h - 1 - ox; break;              // to be turned clockwise
        case 7: ix = w - 1 - oy, iy = h - 1 - ox; break;      // mirrored, turned the other way
        case 8: ix = w - 1 - oy, iy = ox; break;              // to be turned anticlockwise
      }
      std::memcpy(dst + (oy * ow + ox) * 4, src + (iy * w + ix) * 4, 4);
    }
  }
  return out;
}

}  // namespace frame_render::image_readers
