// Image files to 8-bit straight RGBA: the format is recognised from the first bytes, never from
// the name. PNG, JPEG, WebP and GIF have readers of their own on their small libraries, farbfeld
// is read here, and every other format goes to the general image library, loaded only when such
// a file comes. Decoded bitmaps are shared through a process-wide cache bounded by bytes.
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <list>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "base/guarded.h"
#include "budget_cache.h"
#include "base/regular_file.h"
#include "frame-render/element_bitmaps.h"
#include "image_readers.h"

namespace frame_render {
namespace {

using DecodedImageCache = BudgetCache<std::uint64_t, SharedBitmap>;

base::Guarded<DecodedImageCache>& image_cache() {
  // never destroyed, like the other tables
  static auto* cache = new base::Guarded<DecodedImageCache>(DecodedImageCache(kDecodedImageBudget));
  return *cache;
}

void store(DecodedImageCache& c, std::uint64_t fp, SharedBitmap bitmap) {
  const std::size_t cost = bitmap->pixels.size();
  c.store(fp, std::move(bitmap), cost);
}

std::string read_head(const std::string& path, std::size_t n) {
  // Asked before the decode looks at the file (is it a drawing?): a pipe would never answer.
  if (!base::regular_file_problem(path).empty()) return {};
  std::ifstream in(path, std::ios::binary);
  std::string head(n, '\0');
  in.read(head.data(), static_cast<std::streamsize>(n));
  head.resize(static_cast<std::size_t>(in.gcount()));
  return head;
}

bool starts(const std::string& s, std::string_view p) { return s.size() >= p.size() && s.compare(0, p.size(), p) == 0; }

std::uint32_t be32(const std::string& s, std::size_t o) {
  return (std::uint32_t(std::uint8_t(s[o])) << 24) | (std::uint32_t(std::uint8_t(s[o + 1])) << 16) |
         (std::uint32_t(std::uint8_t(s[o + 2])) << 8) | std::uint32_t(std::uint8_t(s[o + 3]));
}

// An ISO media file of still pictures (HEIF, and AVIF, its AV1 kind): "ftyp" and a brand that
// says so, the major one or any compatible one. What the person calls it: "AVIF" or "HEIF".
std::optional<std::string> heif_kind(const std::string& h) {
  if (h.size() < 16 || h.compare(4, 4, "ftyp") != 0) return std::nullopt;
  const std::size_t box = std::min<std::size_t>(be32(h, 0), h.size());
  bool heif = false;
  for (std::size_t at = 8; at + 4 <= box; at += at == 8 ? 8 : 4) {  // the minor version is no brand
    const std::string brand = h.substr(at, 4);
    if (brand == "avif" || brand == "avis") return "AVIF";
    heif = heif || brand == "heic" || brand == "heix" || brand == "heim" || brand == "heis" || brand == "mif1" ||
           brand == "msf1";
  }
  if (heif) return "HEIF";
  return std::nullopt;
}

// The format's name (the general image library's name for it) from the content; Targa has no
// signature and is the last guess.
std::string sniff_format(const std::string& h) {
  if (heif_kind(h)) return "heif";
  if (starts(h, "\x89PNG\r\n\x1a\n")) return "png";
  if (starts(h, "\xff\xd8\xff")) return "jpeg";
  if (h.size() >= 12 && starts(h, "RIFF") && h.compare(8, 4, "WEBP") == 0) return "webp";
  if (starts(h, "GIF87a") || starts(h, "GIF89a")) return "gif";
  if (starts(h, std::string("II*\0", 4)) || starts(h, std::string("MM\0*", 4))) return "tiff";
  if (starts(h, "BM")) return "bmp";
  if (starts(h, std::string("\0\0\1\0", 4))) return "ico";
  if (starts(h, "#?RADIANCE") || starts(h, "#?RGBE")) return "hdr";
  if (starts(h, "v/1\x01")) return "openexr";
  if (starts(h, "DDS ")) return "dds";
  if (h.size() >= 2 && h[0] == 'P' && h[1] >= '1' && h[1] <= '6') return "pnm";
  return "targa";
}

json::Result<RgbaBitmap> too_large(std::uint64_t w, std::uint64_t h) {
  return json::Error{image_readers::too_large_text(w, h)};
}

using image_readers::le16;
std::uint32_t le24(const std::string& s, std::size_t o) { return le16(s, o) | (std::uint32_t(std::uint8_t(s[o + 2])) << 16); }

// Decodes in flight share one allowance of bytes, so that many pictures rendered at once (or a
// few hostile headers) cannot together exhaust the machine. A decode waits for room; one that
// could never fit is refused.
class DecodeAllowance {
 public:
  bool acquire(std::size_t bytes) {
    if (bytes > kDecodeMemoryBudget) return false;
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] { return in_flight_ + bytes <= kDecodeMemoryBudget; });
    in_flight_ += bytes;
    return true;
  }
  void release(std::size_t bytes) {
    {
      std::lock_guard lock(mutex_);
      in_flight_ -= bytes;
    }
    room_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable room_;
  std::size_t in_flight_ = 0;
};

DecodeAllowance& decode_allowance() {
  static auto* allowance = new DecodeAllowance;  // never destroyed, like the caches
  return *allowance;
}

std::uint64_t file_size_of(const std::string& path) {
  std::error_code ec;
  const auto n = std::filesystem::file_size(path, ec);
  return ec ? 0 : std::uint64_t(n);
}

// The sides a header claims, read from the bytes before any decoder sees the file, for the
// formats whose decoder allocates the whole picture as soon as it opens (or whose pixels can
// be checked against the file's length). Other formats are checked once their reader has
// parsed the header.
struct ClaimedSize {
  std::uint32_t width = 0, height = 0;
};
std::optional<ClaimedSize> claimed_size(const std::string& head, const std::string& format) {
  if (format == "png" && head.size() >= 24 && head.compare(12, 4, "IHDR") == 0)
    return ClaimedSize{be32(head, 16), be32(head, 20)};
  if (format == "gif" && head.size() >= 10) return ClaimedSize{le16(head, 6), le16(head, 8)};
  if (format == "webp" && head.size() >= 30) {
    if (head.compare(12, 4, "VP8X") == 0) return ClaimedSize{le24(head, 24) + 1, le24(head, 27) + 1};
    if (head.compare(12, 4, "VP8L") == 0 && std::uint8_t(head[20]) == 0x2f) {
      const std::uint32_t bits = le24(head, 21) | (std::uint32_t(std::uint8_t(head[24])) << 24);
      return ClaimedSize{(bits & 0x3fff) + 1, ((bits >> 14) & 0x3fff) + 1};
    }
    if (head.compare(12, 4, "VP8 ") == 0) return ClaimedSize{le16(head, 26) & 0x3fff, le16(head, 28) & 0x3fff};
  }
  return std::nullopt;
}

// farbfeld: "farbfeld", width and height (32-bit big-endian), then 16-bit big-endian RGBA.
json::Result<RgbaBitmap> decode_farbfeld(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string head(16, '\0');
  if (!in.read(head.data(), 16)) return json::Error{"truncated farbfeld header"};
  const std::uint32_t w = be32(head, 8), h = be32(head, 12);
  if (w == 0 || h == 0) return json::Error{"farbfeld image has no pixels"};
  if (w > kMaxImageSide || h > kMaxImageSide) return too_large(w, h);
  const std::size_t n = std::size_t(w) * h * 4;
  // The format has no compression: the length is exact, so a short file is known before
  // anything is allocated.
  if (file_size_of(path) < 16 + std::uint64_t(n) * 2) return json::Error{"truncated farbfeld pixel data"};
  image_readers::Reservation reserved;
  if (!reserved.take(n * 3)) return too_large(w, h);
  RgbaBitmap b;
  b.width = w;
  b.height = h;
  std::vector<unsigned char> raw(n * 2);
  if (!in.read(reinterpret_cast<char*>(raw.data()), static_cast<std::streamsize>(raw.size())))
    return json::Error{"truncated farbfeld pixel data"};
  b.pixels.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned v = (unsigned(raw[2 * i]) << 8) | raw[2 * i + 1];
    b.pixels[i] = static_cast<std::uint8_t>((v * 255 + 32767) / 65535);  // rounded to 8 bits
  }
  return b;
}

// Sides a header claims that no file of this length could hold, or that the limits refuse, are
// refused before any decoder opens the file.
std::optional<std::string> refuse_claimed(const std::string& head, const std::string& format,
                                          std::uint64_t file_bytes) {
  auto claimed = claimed_size(head, format);
  if (!claimed) return std::nullopt;
  if (claimed->width == 0 || claimed->height == 0) return "image has no pixels";
  if (claimed->width > kMaxImageSide || claimed->height > kMaxImageSide)
    return image_readers::too_large_text(claimed->width, claimed->height);
  if (file_bytes < image_readers::fewest_file_bytes(format, claimed->width, claimed->height))
    return "file too short for a " + std::to_string(claimed->width) + "x" + std::to_string(claimed->height) +
           " image";
  return std::nullopt;
}

json::Result<RgbaBitmap> decode_by_format(const std::string& path, const std::string& head,
                                            const std::string& format) {
  const std::uint64_t file_bytes = file_size_of(path);
  if (auto refusal = refuse_claimed(head, format, file_bytes)) return json::Error{*refusal};
  if (format == "tiff")
    if (std::string refusal = image_readers::check_tiff_header(path, file_bytes); !refusal.empty())
      return json::Error{refusal};
  if (format == "bmp")
    if (std::string refusal = image_readers::check_bmp_header(head, file_bytes); !refusal.empty())
      return json::Error{refusal};
  if (format == "dds")
    if (std::string refusal = image_readers::check_dds_header(head, file_bytes); !refusal.empty())
      return json::Error{refusal};
  if (format == "openexr")
    if (std::string refusal = image_readers::check_exr_header(path, file_bytes); !refusal.empty())
      return json::Error{refusal};
  auto decoded = [&]() -> json::Result<RgbaBitmap> {
    image_readers::Reservation reserved;
    // A photo format whose reader fails says so in this program's words, the reader's own
    // words after them.
    if (format == "heif") {
      const std::string kind = heif_kind(head).value_or("HEIF");
      auto read = image_readers::read_other_format({.path = path, .file_bytes = file_bytes, .reserved = reserved},
                                                   format);
      if (!read) return json::Error{"cannot read this picture: " + kind + " (" + read.error() + ")"};
      return read;
    }
    const image_readers::Source source{.path = path, .file_bytes = file_bytes, .reserved = reserved};
    if (format == "png") return image_readers::read_png(source);
    if (format == "jpeg") return image_readers::read_jpeg(source);
    if (format == "webp") return image_readers::read_webp(source);
    if (format == "gif") return image_readers::read_gif(source);
    if (format == "svg") return image_readers::read_svg(source, 0, 0);
    return image_readers::read_other_format(source, format);
  }();
  if (!decoded) return decoded;
  const int orientation = image_readers::file_orientation(path, format, file_bytes);
  if (orientation == 1) return decoded;
  // Turning needs a second picture for a moment: it is held under the shared allowance too.
  image_readers::Reservation turning;
  if (!turning.take(decoded->pixels.size())) return too_large(decoded->width, decoded->height);
  return image_readers::oriented(std::move(*decoded), orientation);
}

}  // namespace

namespace image_readers {

bool Reservation::take(std::size_t bytes) {
  reset();
  if (!decode_allowance().acquire(bytes)) return false;
  bytes_ = bytes;
  return true;
}

void Reservation::reset() {
  if (bytes_) decode_allowance().release(bytes_);
  bytes_ = 0;
}

std::string too_large_text(std::uint64_t w, std::uint64_t h) {
  return "image too large (" + std::to_string(w) + "x" + std::to_string(h) + ")";
}

// Deflate expands at most 1032 times (PNG stores at least one bit per pixel and a filter byte
// per row) and a 12-bit LZW code stands for at most 4096 pixels (GIF). Other formats have no
// useful bound.
std::uint64_t fewest_file_bytes(const std::string& format, std::uint64_t w, std::uint64_t h) {
  if (format == "png") return 8 + 25 + 12 + (h * (1 + (w + 7) / 8)) / 1032;
  if (format == "gif") return 13 + (w * h * 12 / 8) / 4096;
  return 0;
}

std::string admit(const Source& source, const std::string& format, std::uint64_t w, std::uint64_t h,
                  std::size_t peak_bytes) {
  if (w == 0 || h == 0) return "image has no pixels";
  if (w > kMaxImageSide || h > kMaxImageSide) return too_large_text(w, h);
  if (source.file_bytes < fewest_file_bytes(format, w, h))
    return "file too short for a " + std::to_string(w) + "x" + std::to_string(h) + " image";
  if (!source.reserved.take(peak_bytes)) return too_large_text(w, h);
  return "";
}

}  // namespace image_readers

json::Result<RgbaBitmap> decode_image_file(const std::string& path) {
  // Looked at before any reader opens it: a named pipe would hold the reader for ever.
  int error = 0;
  const int fd = base::open_regular_file(path, error);
  if (fd < 0) return json::Error{error == 0 ? "not a file" : "cannot open the file"};
  ::close(fd);
  const std::string head = read_head(path, 128);  // a DDS header is the longest read here
  // A reader that throws on a malformed file gives a refusal like any other, never the end of
  // the program.
  try {
    if (starts(head, "farbfeld")) return decode_farbfeld(path);
    if (is_svg_file(path)) return decode_by_format(path, head, "svg");
    return decode_by_format(path, head, sniff_format(head));
  } catch (const std::exception& e) {
    return json::Error{std::string("corrupt image data (") + e.what() + ")"};
  } catch (...) {
    return json::Error{"corrupt image data"};
  }
}

bool is_svg_file(const std::string& path) {
  const std::string head = read_head(path, 4096);  // room for a prolog, comments and a doctype
  return image_readers::looks_like_svg(head);
}

json::Result<std::optional<std::pair<std::uint32_t, std::uint32_t>>> svg_drawing_size(const std::string& path,
                                                                                        std::uint64_t fingerprint) {
  using Known = std::optional<std::pair<std::uint32_t, std::uint32_t>>;
  // Asked for every frame an image is shown: the file is read once per fingerprint.
  static auto* known = new base::Guarded<std::unordered_map<std::uint64_t, Known>>;  // never destroyed
  {
    auto lock = known->lock();
    if (!lock.poisoned())
      if (auto it = lock->find(fingerprint); it != lock->end()) return it->second;
  }
  Known size;
  if (is_svg_file(path)) {
    auto own = image_readers::svg_own_size(path);
    if (!own) return json::Error{"failed to load image " + path + ": " + own.error()};
    size = *own;
  }
  auto lock = known->lock();
  if (!lock.poisoned()) {
    if (lock->size() >= 4096) lock->clear();
    lock->emplace(fingerprint, size);
  }
  return size;
}

namespace {
// A cached picture, or the one `decode` makes (never under the lock), stored under the key.
template <class Decode>
json::Result<SharedBitmap> cached(const std::string& path, std::uint64_t key, Decode&& decode) {
  {
    auto lock = image_cache().lock();
    if (!lock.poisoned()) {
      if (const SharedBitmap* kept = lock->find(key)) return *kept;
    }
  }
  auto decoded = decode();
  if (!decoded) return json::Error{"failed to load image " + path + ": " + decoded.error()};
  SharedBitmap bitmap = std::make_shared<const RgbaBitmap>(std::move(*decoded));
  {
    auto lock = image_cache().lock();
    if (!lock.poisoned()) store(*lock, key, bitmap);
  }
  return bitmap;
}
}  // namespace

json::Result<SharedBitmap> load_svg_rgba(const std::string& path, std::uint64_t fingerprint, std::uint32_t width,
                                           std::uint32_t height) {
  // Each size drawn is a picture of its own.
  const std::uint64_t key = fingerprint ^ (0x9e3779b97f4a7c15ull * ((std::uint64_t(width) << 32) | height));
  return cached(path, key, [&]() -> json::Result<RgbaBitmap> {
    try {
      image_readers::Reservation reserved;
      const image_readers::Source source{.path = path, .file_bytes = file_size_of(path), .reserved = reserved};
      return image_readers::read_svg(source, width, height);
    } catch (const std::exception& e) {
      return json::Error{std::string("corrupt image data (") + e.what() + ")"};
    }
  });
}

json::Result<SharedBitmap> load_image_rgba(const std::string& path, std::uint64_t fingerprint) {
  return cached(path, fingerprint, [&] { return decode_image_file(path); });
}

DecodedImageCacheState decoded_image_cache_state() {
  auto lock = image_cache().lock();
  DecodedImageCacheState s;
  if (lock.poisoned()) return s;
  s.recency.assign(lock->recency().begin(), lock->recency().end());
  s.total = lock->total();
  return s;
}

void store_decoded_image_for_tests(std::uint64_t fingerprint, SharedBitmap bitmap) {
  auto lock = image_cache().lock();
  if (!lock.poisoned()) store(*lock, fingerprint, std::move(bitmap));
}

void clear_decoded_image_cache_for_tests() {
  auto lock = image_cache().lock();
  if (!lock.poisoned()) *lock = DecodedImageCache(kDecodedImageBudget);
}

}  // namespace frame_render
