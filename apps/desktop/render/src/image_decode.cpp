// Image files to 8-bit straight RGBA: the format is recognised from the first bytes and named
// to OpenImageIO explicitly (it would otherwise choose by extension); farbfeld has our own
// reader. Decoded bitmaps are shared through a process-wide cache bounded by bytes.
#include <OpenImageIO/imageio.h>

#include <cstdio>
#include <fstream>
#include <list>
#include <unordered_map>

#include "desktop/guarded.h"
#include "desktop-render/element_bitmaps.h"

namespace desktop {
namespace {

// The fingerprints in entries and recency are the same set, and total is the sum of their pixel
// bytes. Entries are shared pointers, so a bitmap that a caller still holds outlives its eviction.
struct DecodedImageCache {
  std::unordered_map<std::uint64_t, SharedBitmap> entries;
  std::list<std::uint64_t> recency;  // least recently used first
  std::size_t total = 0;
};

Guarded<DecodedImageCache>& image_cache() {
  static Guarded<DecodedImageCache> cache;
  return cache;
}

// Takes an image out of all three fields together, and does nothing for an unknown fingerprint. fp
// is passed by value because store hands in the front element of the list that is being shortened
// here.
void forget(DecodedImageCache& c, std::uint64_t fp) {
  auto it = c.entries.find(fp);
  if (it == c.entries.end()) return;
  c.total -= it->second->pixels.size();
  c.entries.erase(it);
  c.recency.remove(fp);
}

// The caller holds the lock. An earlier bitmap under the same fingerprint is forgotten first, so
// total counts it once. The new one goes to the back of recency and, as it fits the budget alone,
// the eviction loop stops before reaching it.
void store(DecodedImageCache& c, std::uint64_t fp, SharedBitmap bitmap) {
  // A bitmap larger than the whole budget is left out, since making room for it would empty the
  // cache for nothing.
  if (bitmap->pixels.size() > kDecodedImageBudget) return;
  forget(c, fp);
  // The size is read before the move on the next line leaves bitmap null.
  c.total += bitmap->pixels.size();
  c.entries.emplace(fp, std::move(bitmap));
  c.recency.push_back(fp);
  while (c.total > kDecodedImageBudget && !c.recency.empty()) forget(c, c.recency.front());
}

std::string read_head(const std::string& path, std::size_t n) {
  std::ifstream in(path, std::ios::binary);
  std::string head(n, '\0');
  in.read(head.data(), static_cast<std::streamsize>(n));
  // A file shorter than n gives a shorter string, without padding, so the signature tests see only
  // real bytes.
  head.resize(static_cast<std::size_t>(in.gcount()));
  return head;
}

bool starts(const std::string& s, std::string_view p) { return s.size() >= p.size() && s.compare(0, p.size(), p) == 0; }

// OpenImageIO's format name for the content; Targa has no signature and is the last guess.
std::string sniff_format(const std::string& h) {
  if (starts(h, "\x89PNG\r\n\x1a\n")) return "png";
  if (starts(h, "\xff\xd8\xff")) return "jpeg";
  // RIFF is a container for several formats, so the type at bytes 8 to 11 decides. The length test
  // comes first because compare throws when its start lies past the end of the string.
  if (h.size() >= 12 && starts(h, "RIFF") && h.compare(8, 4, "WEBP") == 0) return "webp";
  if (starts(h, "GIF87a") || starts(h, "GIF89a")) return "gif";
  // The explicit length of 4 keeps the NUL byte, where a plain literal would end early.
  if (starts(h, std::string("II*\0", 4)) || starts(h, std::string("MM\0*", 4))) return "tiff";
  if (starts(h, "BM")) return "bmp";
  if (starts(h, std::string("\0\0\1\0", 4))) return "ico";
  if (starts(h, "#?RADIANCE") || starts(h, "#?RGBE")) return "hdr";
  if (starts(h, "v/1\x01")) return "openexr";
  if (starts(h, "DDS ")) return "dds";
  if (h.size() >= 2 && h[0] == 'P' && h[1] >= '1' && h[1] <= '6') return "pnm";
  return "targa";
}

jsonio::Result<RgbaBitmap> too_large(std::uint64_t w, std::uint64_t h) {
  return jsonio::Error{"image too large (" + std::to_string(w) + "x" + std::to_string(h) + ")"};
}

// farbfeld: "farbfeld", width and height (32-bit big-endian), then 16-bit big-endian RGBA.
jsonio::Result<RgbaBitmap> decode_farbfeld(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  unsigned char head[16];
  // The first 8 bytes are the signature, which decode_image_file has already matched; only the two
  // sizes after it are read from here.
  if (!in.read(reinterpret_cast<char*>(head), 16)) return jsonio::Error{"truncated farbfeld header"};
  // Each byte is widened to unsigned before the shift, so a top byte of 0x80 or more does not
  // overflow a signed int. The bytes 00 00 02 00 give 512.
  auto be32 = [&](int o) {
    return (std::uint32_t(head[o]) << 24) | (std::uint32_t(head[o + 1]) << 16) | (std::uint32_t(head[o + 2]) << 8) |
           std::uint32_t(head[o + 3]);
  };
  const std::uint32_t w = be32(8), h = be32(12);
  if (w == 0 || h == 0) return jsonio::Error{"farbfeld image has no pixels"};
  // The sides are bounded before any buffer is sized from them.
  if (w > kMaxImageSide || h > kMaxImageSide) return too_large(w, h);
  RgbaBitmap b;
  b.width = w;
  b.height = h;
  // n counts samples, four to a pixel; the file holds two bytes for each and the bitmap one.
  const std::size_t n = std::size_t(w) * h * 4;
  std::vector<unsigned char> raw(n * 2);
  if (!in.read(reinterpret_cast<char*>(raw.data()), static_cast<std::streamsize>(raw.size())))
    return jsonio::Error{"truncated farbfeld pixel data"};
  b.pixels.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned v = (unsigned(raw[2 * i]) << 8) | raw[2 * i + 1];
    // 0x8000 is 32768, and (32768 x 255 + 32767) / 65535 gives 128; 65535 gives 255. The largest
    // product still fits in 32 bits.
    b.pixels[i] = static_cast<std::uint8_t>((v * 255 + 32767) / 65535);  // rounded to 8 bits
  }
  return b;
}

jsonio::Result<RgbaBitmap> decode_with_oiio(const std::string& path, const std::string& format) {
  OIIO::ImageSpec config;
  config.attribute("oiio:UnassociatedAlpha", 1);  // straight alpha, as the file holds it
  auto in = OIIO::ImageInput::create(format, false, &config);
  if (!in) {
    // With no reader object to ask, the message comes from the library's global error; later
    // failures are asked of the reader itself.
    std::string e = OIIO::geterror();
    return jsonio::Error{e.empty() ? "no decoder for " + format : e};
  }
  if (!in->open(path, config)) {
    std::string e = in->geterror();
    return jsonio::Error{e.empty() ? "cannot open the file as " + format : e};
  }
  const OIIO::ImageSpec& spec = in->spec();
  // Refusing zero and negative values here keeps the conversions to size_t below from wrapping to
  // huge sizes.
  if (spec.width <= 0 || spec.height <= 0 || spec.nchannels <= 0) return jsonio::Error{"image has no pixels"};
  if (spec.width > int(kMaxImageSide) || spec.height > int(kMaxImageSide)) return too_large(spec.width, spec.height);
  const int nch = spec.nchannels;
  const std::size_t w = std::size_t(spec.width), h = std::size_t(spec.height);
  std::vector<std::uint8_t> raw(w * h * std::size_t(nch));
  // Conversion to 8 bits rounds 16-bit samples and clamps float ones to 0-1 (no transfer
  // function).
  if (!in->read_image(0, 0, 0, nch, OIIO::TypeDesc::UINT8, raw.data())) {
    std::string e = in->geterror();
    return jsonio::Error{e.empty() ? "corrupt image data" : e};
  }
  in->close();
  RgbaBitmap b;
  b.width = static_cast<std::uint32_t>(w);
  b.height = static_cast<std::uint32_t>(h);
  b.pixels.resize(w * h * 4);
  const int alpha = spec.alpha_channel;
  for (std::size_t i = 0; i < w * h; ++i) {
    const std::uint8_t* s = raw.data() + i * std::size_t(nch);
    std::uint8_t* d = b.pixels.data() + i * 4;
    if (nch >= 3) {
      d[0] = s[0], d[1] = s[1], d[2] = s[2];
      // From four channels on, alpha is the channel the spec marks, or the fourth if it marks
      // none. Three channels are opaque.
      d[3] = nch >= 4 ? s[alpha >= 0 && alpha < nch ? alpha : 3] : 255;
    } else {
      // One or two channels are read as grey with optional alpha: (200, 64) becomes (200, 200,
      // 200, 64), and a lone 200 becomes (200, 200, 200, 255).
      d[0] = d[1] = d[2] = s[0];
      d[3] = nch == 2 ? s[1] : 255;
    }
  }
  return b;
}

}  // namespace

jsonio::Result<RgbaBitmap> decode_image_file(const std::string& path) {
  // Opening the file once up front gives a plain message for a missing or unreadable one.
  // Otherwise its empty head would be taken for Targa and the error would come from that decoder.
  std::FILE* probe = std::fopen(path.c_str(), "rb");
  if (!probe) return jsonio::Error{"cannot open the file"};
  std::fclose(probe);
  // 16 bytes are enough for every signature tested; the longest reach, WebP, needs 12.
  const std::string head = read_head(path, 16);
  if (starts(head, "farbfeld")) return decode_farbfeld(path);
  return decode_with_oiio(path, sniff_format(head));
}

// The cache is keyed by the fingerprint alone, and a hit does not look at the file. The caller
// must therefore pass a different fingerprint when the content changes, or the old picture is
// returned.
jsonio::Result<SharedBitmap> load_image_rgba(const std::string& path, std::uint64_t fingerprint) {
  {
    auto lock = image_cache().lock();
    if (!lock.poisoned()) {
      auto it = lock->entries.find(fingerprint);
      if (it != lock->entries.end()) {
        // A hit moves the fingerprint to the back, so eviction from the front drops the image
        // unused for longest.
        lock->recency.remove(fingerprint);
        lock->recency.push_back(fingerprint);
        return it->second;
      }
    }
  }
  // Decoding never runs under the lock.
  auto decoded = decode_image_file(path);
  // Failures are not cached, so the next call tries the file again.
  if (!decoded) return jsonio::Error{"failed to load image " + path + ": " + decoded.error()};
  SharedBitmap bitmap = std::make_shared<const RgbaBitmap>(std::move(*decoded));
  {
    // Another thread may have decoded the same image meanwhile; store then replaces its entry.
    auto lock = image_cache().lock();
    if (!lock.poisoned()) store(*lock, fingerprint, bitmap);
  }
  return bitmap;
}

DecodedImageCacheState decoded_image_cache_state() {
  auto lock = image_cache().lock();
  DecodedImageCacheState s;
  if (lock.poisoned()) return s;
  s.recency.assign(lock->recency.begin(), lock->recency.end());
  s.total = lock->total;
  return s;
}

void store_decoded_image_for_tests(std::uint64_t fingerprint, SharedBitmap bitmap) {
  auto lock = image_cache().lock();
  if (!lock.poisoned()) store(*lock, fingerprint, std::move(bitmap));
}

// Assigning a fresh cache resets the entries, the order and the byte total in one step, so they
// stay in agreement.
void clear_decoded_image_cache_for_tests() {
  auto lock = image_cache().lock();
  if (!lock.poisoned()) *lock = DecodedImageCache{};
}

}  // namespace desktop
