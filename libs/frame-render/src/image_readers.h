#pragma once
// The readers behind decode_image_file, one per format family, and the checks they share: every
// reader learns the sides from its header and asks `admit` before it allocates the picture, so
// a few bytes can never claim more than the limits and the shared decode allowance give.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "frame-render/element_bitmaps.h"

namespace frame_render::image_readers {

// A share of the bytes all decodes in flight may hold together (kDecodeMemoryBudget), given
// back when it goes out of scope. Taking again gives back what was held first.
class Reservation {
 public:
  Reservation() = default;
  Reservation(const Reservation&) = delete;
  Reservation& operator=(const Reservation&) = delete;
  ~Reservation() { reset(); }
  // Waits for room; false for a share that could never fit.
  bool take(std::size_t bytes);
  void reset();

 private:
  std::size_t bytes_ = 0;
};

// What every reader is handed: the file, its length and the reservation it decodes under.
struct Source {
  const std::string& path;
  std::uint64_t file_bytes;
  Reservation& reserved;
};

std::string too_large_text(std::uint64_t width, std::uint64_t height);

// Little-endian numbers in a header's bytes at offset `o` (the caller has checked the length).
inline std::uint32_t le16(const std::string& s, std::size_t o) {
  return std::uint32_t(std::uint8_t(s[o])) | (std::uint32_t(std::uint8_t(s[o + 1])) << 8);
}
inline std::uint32_t le32(const std::string& s, std::size_t o) { return le16(s, o) | (le16(s, o + 2) << 16); }
// The fewest bytes a file of the format can hold a picture of these sides in; 0 when the
// format gives no useful bound.
std::uint64_t fewest_file_bytes(const std::string& format, std::uint64_t width, std::uint64_t height);
// The sides against the limits and the file's length, then `peak_bytes` (what the decode holds
// at its largest) reserved: empty to go on, else the refusal text.
std::string admit(const Source& source, const std::string& format, std::uint64_t width, std::uint64_t height,
                  std::size_t peak_bytes);

// An OpenEXR file's headers against its length (attribute lengths, the sides of each part, the
// offset table): empty to go on, else the refusal text.
std::string check_exr_header(const std::string& path, std::uint64_t file_bytes);

// A DDS file's header (its first 128 bytes) against its length and the colour masks its
// format names: empty to go on, else the refusal text.
std::string check_dds_header(const std::string& head, std::uint64_t file_bytes);

// An uncompressed BMP's header against its length (every row is stored whole): empty to go on,
// else the refusal text.
std::string check_bmp_header(const std::string& head, std::uint64_t file_bytes);

// A TIFF file's first directory against its length (the sides, and the least the compression
// can hold them in): empty to go on, else the refusal text.
std::string check_tiff_header(const std::string& path, std::uint64_t file_bytes);

// The EXIF orientation (1 to 8; 1, upright, when none is recorded or it cannot be read) of a
// TIFF block (EXIF's payload, or a TIFF file's head), and of a file of the format.
int tiff_orientation(std::string_view tiff);
int file_orientation(const std::string& path, const std::string& format, std::uint64_t file_bytes);
// The picture as the orientation says to show it (5 to 8 swap its sides).
RgbaBitmap oriented(RgbaBitmap bitmap, int orientation);

json::Result<RgbaBitmap> read_png(const Source& source);
json::Result<RgbaBitmap> read_jpeg(const Source& source);
json::Result<RgbaBitmap> read_webp(const Source& source);
json::Result<RgbaBitmap> read_gif(const Source& source);
// An SVG drawing by its content (markup whose first element is, or leads to, an svg element).
bool looks_like_svg(std::string_view head);
// An SVG drawing drawn at width x height; both 0: at its own size.
json::Result<RgbaBitmap> read_svg(const Source& source, std::uint32_t width, std::uint32_t height);
json::Result<std::pair<std::uint32_t, std::uint32_t>> svg_own_size(const std::string& path);
// Every other format, through the general image library (a module loaded on first use).
json::Result<RgbaBitmap> read_other_format(const Source& source, const std::string& format);

}  // namespace frame_render::image_readers
