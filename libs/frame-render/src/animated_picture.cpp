/*
 * Tells animated GIF, PNG and WebP files from stills and works out their timing by walking the
 * container's blocks or chunks, without decoding pixels. The scanners give a frame count, a period
 * in seconds and a number of plays, where 0 means no end; animation_time folds a clock time into
 * one period using those facts. WebP frames are also decoded here: webp_animation_frame finds or
 * opens a decoder in a small process-wide list and advance steps it to the wanted millisecond.
 * That list and its decoders are shared state, used only under its mutex.
 */
#include "frame-render/animated_picture.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <vector>

#include "base/regular_file.h"

namespace frame_render {
namespace {

constexpr std::string_view kPngSignature("\x89PNG\r\n\x1a\n", 8);

// Reads without a bounds check, so callers test the size first. The cast to an unsigned byte
// matters where char is signed: 0xFF would otherwise spread ones over the upper bits. Bytes 2C 01
// give 300.
std::uint32_t le16(std::string_view b, std::size_t at) {
  return std::uint32_t(std::uint8_t(b[at])) | std::uint32_t(std::uint8_t(b[at + 1])) << 8;
}
std::uint32_t le24(std::string_view b, std::size_t at) { return le16(b, at) | std::uint32_t(std::uint8_t(b[at + 2])) << 16; }
std::uint32_t le32(std::string_view b, std::size_t at) { return le16(b, at) | le16(b, at + 2) << 16; }

// Skips a run of GIF data sub-blocks; the place after its terminator, or none past the end.
std::optional<std::size_t> skip_sub_blocks(std::string_view b, std::size_t at) {
  // Each sub-block is a length byte followed by that many bytes, and a zero length ends the run. A
  // length reaching past the end stops the loop and yields none, which scan_gif takes as a cut
  // file.
  while (at < b.size()) {
    const std::size_t n = std::uint8_t(b[at]);
    ++at;
    if (n == 0) return at;
    at += n;
  }
  return std::nullopt;
}

std::optional<AnimationFacts> scan_gif(std::string_view b) {
  if (b.size() < 13) return std::nullopt;
  std::size_t at = 13;
  // Byte size of a colour table: three bytes for each of 2^(n+1) colours, n being the low three
  // bits, or 0 when the top bit says there is no table. Flags 0xF7 give 3 << 8 = 768.
  const auto table = [](std::uint8_t flags) { return (flags & 0x80) ? std::size_t(3) << ((flags & 7) + 1) : 0; };
  at += table(std::uint8_t(b[10]));
  AnimationFacts f;
  f.format = AnimationFormat::Gif;
  bool looping = false;
  int loops = 0;
  std::uint32_t hundredths = 0;
  std::uint32_t delay = 0;  // of the next picture, from its graphic control extension
  while (at < b.size()) {
    const std::uint8_t kind = std::uint8_t(b[at]);
    if (kind == 0x3B) break;
    if (kind == 0x21) {
      if (at + 2 > b.size()) break;
      const std::uint8_t label = std::uint8_t(b[at + 1]);
      if (label == 0xF9 && at + 8 <= b.size() && std::uint8_t(b[at + 2]) >= 4) delay = le16(b, at + 4);
      // The application block holds its 11-byte name at +3, a sub-block length at +14, the id 1 at
      // +15 and the 16-bit loop count at +16, hence the 19 bytes required.
      if (label == 0xFF && at + 19 <= b.size() && b.substr(at + 3, 11) == "NETSCAPE2.0" && std::uint8_t(b[at + 15]) == 1) {
        looping = true;
        loops = int(le16(b, at + 16));
      }
      auto next = skip_sub_blocks(b, at + 2);
      if (!next) break;
      at = *next;
      continue;
    }
    if (kind != 0x2C || at + 10 > b.size()) break;
    at += 10 + table(std::uint8_t(b[at + 9]));
    // A picture counts only once its data has been walked to the terminator, so one cut short adds
    // neither a frame nor time.
    auto next = skip_sub_blocks(b, at + 1);  // after the code size byte
    if (!next) break;
    at = *next;
    ++f.frames;
    // Delays of 0 or 1 hundredth are taken as 10, so delays of 0 and 5 add up to 15 hundredths, a
    // period of 0.15 s. The delay is then cleared because it applies to one picture only.
    hundredths += delay < 2 ? 10 : delay;
    delay = 0;
  }
  if (f.frames < 2) return std::nullopt;
  f.period = hundredths / 100.0;
  // The loop count is the number of repeats after the first pass; 0 repeats for ever.
  f.plays = !looping ? 1 : loops == 0 ? 0 : loops + 1;
  return f;
}

std::uint32_t be16(std::string_view b, std::size_t at) {
  return std::uint32_t(std::uint8_t(b[at])) << 8 | std::uint32_t(std::uint8_t(b[at + 1]));
}
std::uint32_t be32(std::string_view b, std::size_t at) { return be16(b, at) << 16 | be16(b, at + 2); }

// An APNG: a PNG whose animation control chunk comes before its first picture data. Each frame
// control chunk gives its frame's delay as a fraction (a denominator of 0 meaning hundredths).
std::optional<AnimationFacts> scan_apng(std::string_view b) {
  AnimationFacts f;
  f.format = AnimationFormat::Png;
  bool animated = false;
  double seconds = 0;
  std::size_t frames = 0;
  for (std::size_t at = 8; at + 12 <= b.size();) {
    const std::uint64_t size = be32(b, at);
    const std::string_view tag = b.substr(at + 4, 4);
    const std::size_t body = at + 8;
    if (body + size > b.size()) break;
    if (tag == "IDAT" && !animated) return std::nullopt;  // a still picture
    if (tag == "IEND") break;
    if (tag == "acTL" && size >= 8) {
      animated = true;
      // The cap keeps a huge unsigned count from turning negative as an int; 0 passes through and
      // means endless.
      f.plays = int(std::min<std::uint32_t>(be32(b, body + 4), 1u << 30));
    } else if (tag == "fcTL" && size >= 26) {
      // Frames are counted from the control chunks found, not taken from the count the animation
      // control chunk declares.
      ++frames;
      const std::uint32_t num = be16(b, body + 20), den = be16(b, body + 22);
      seconds += double(num) / (den == 0 ? 100.0 : double(den));
    }
    at = body + std::size_t(size) + 4;  // the chunk's CRC follows its data
  }
  if (!animated || frames < 2) return std::nullopt;
  f.frames = frames;
  f.period = seconds;
  return f;
}

std::optional<AnimationFacts> scan_webp(std::string_view b) {
  // The extended header must be the first chunk, with its flags at byte 20; bit 0x02 marks an
  // animation.
  if (b.size() < 30 || b.substr(12, 4) != "VP8X" || !(std::uint8_t(b[20]) & 0x02)) return std::nullopt;
  AnimationFacts f;
  f.format = AnimationFormat::WebP;
  std::uint64_t millis = 0;
  bool have_anim = false;
  for (std::size_t at = 12; at + 8 <= b.size();) {
    const std::string_view tag = b.substr(at, 4);
    const std::uint64_t size = le32(b, at + 4);
    const std::size_t body = at + 8;
    if (tag == "ANIM" && size >= 6 && body + 6 <= b.size()) {
      have_anim = true;
      f.plays = int(le16(b, body + 4));
    } else if (tag == "ANMF" && size >= 16 && body + 16 <= b.size()) {
      ++f.frames;
      millis += le24(b, body + 12);
    }
    // Chunks are padded to an even length: one of 7 bytes is followed by a pad byte, so the next
    // starts 8 bytes after the body.
    at = body + std::size_t(size) + (size & 1);
  }
  if (!have_anim || f.frames < 2) return std::nullopt;
  f.period = millis / 1000.0;
  return f;
}

// The open WebP animations, each at the place it last gave: playing forwards decodes one frame
// per frame shown.
struct OpenAnimation {
  std::string path;
  std::uint64_t fingerprint = 0;
  // The decoder reads from these bytes as it goes, so they must stay unchanged while it lives. The
  // destructor deletes the decoder before the members are destroyed.
  std::string bytes;
  WebPAnimDecoder* decoder = nullptr;
  std::uint32_t width = 0, height = 0;
  int start_ms = 0, end_ms = 0;  // the display interval of the frame `shown` holds
  SharedBitmap shown;
  ~OpenAnimation() {
    if (decoder) WebPAnimDecoderDelete(decoder);
  }
};
constexpr std::size_t kOpenAnimations = 4;

struct Animations {
  std::mutex mutex;
  std::vector<std::unique_ptr<OpenAnimation>> open;  // most recently used last
};
Animations& animations() {
  // Never freed, so it stays usable while static objects are destroyed at exit.
  static auto* a = new Animations;
  return *a;
}

json::Result<std::unique_ptr<OpenAnimation>> open_animation(const std::string& path, std::uint64_t fingerprint) {
  auto a = std::make_unique<OpenAnimation>();
  a->path = path;
  a->fingerprint = fingerprint;
  {
    std::ifstream in(path, std::ios::binary);
    if (!in) return json::Error{"cannot open the file"};
    a->bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) return json::Error{"cannot start the WebP reader"};
  options.color_mode = MODE_RGBA;
  options.use_threads = 0;
  const WebPData whole{.bytes = reinterpret_cast<const std::uint8_t*>(a->bytes.data()), .size = a->bytes.size()};
  a->decoder = WebPAnimDecoderNew(&whole, &options);
  WebPAnimInfo info;
  if (!a->decoder || !WebPAnimDecoderGetInfo(a->decoder, &info) || info.canvas_width == 0 || info.canvas_height == 0)
    return json::Error{"corrupt WebP animation"};
  a->width = info.canvas_width;
  a->height = info.canvas_height;
  return a;
}

// Decodes on to the frame whose interval holds `ms`; from the first frame when it lies behind.
json::Result<SharedBitmap> advance(OpenAnimation& a, int ms) {
  // With frames ending at 100 and 250 ms, a request for 120 decodes two frames and keeps the
  // interval 100 to 250; a later 200 returns the same bitmap, while 50 resets the decoder and
  // starts over.
  if (a.shown && ms >= a.start_ms && ms < a.end_ms) return a.shown;
  if (a.shown && ms < a.start_ms) {
    WebPAnimDecoderReset(a.decoder);
    a.shown.reset();
    // The next frame's start is taken from this end, so it must return to zero with the decoder.
    a.end_ms = 0;
  }
  const std::size_t bytes = std::size_t(a.width) * a.height * 4;
  while (!a.shown || ms >= a.end_ms) {
    if (!WebPAnimDecoderHasMoreFrames(a.decoder)) {
      if (a.shown) return a.shown;  // past the last frame's end: it is held
      return json::Error{"corrupt WebP animation"};
    }
    std::uint8_t* frame = nullptr;
    int end = 0;
    if (!WebPAnimDecoderGetNext(a.decoder, &frame, &end) || !frame) {
      if (a.shown) return a.shown;
      return json::Error{"corrupt WebP animation"};
    }
    // Frames passed over are decoded, since later ones build on them, but not copied. The first is
    // copied regardless, and the last so that it can be held.
    if (!a.shown || ms < end || !WebPAnimDecoderHasMoreFrames(a.decoder)) {
      auto b = std::make_shared<RgbaBitmap>();
      b->width = a.width;
      b->height = a.height;
      // The decoder reuses its canvas for the next frame, so the pixels are copied, into a new
      // bitmap because earlier callers may still hold the previous one.
      b->pixels.assign(frame, frame + bytes);
      a.shown = std::move(b);
    }
    a.start_ms = a.end_ms;
    a.end_ms = end;
  }
  return a.shown;
}

}  // namespace

std::optional<AnimationFacts> scan_animation(std::string_view bytes) {
  if (bytes.substr(0, 6) == "GIF87a" || bytes.substr(0, 6) == "GIF89a") return scan_gif(bytes);
  if (bytes.size() >= 12 && bytes.substr(0, 4) == "RIFF" && bytes.substr(8, 4) == "WEBP") return scan_webp(bytes);
  if (bytes.substr(0, 8) == kPngSignature) return scan_apng(bytes);
  return std::nullopt;
}

std::optional<AnimationFacts> animation_of(const std::string& path) {
  // Asked of every picture before it is decoded: a pipe would hold the frame for ever.
  if (!base::regular_file_problem(path).empty()) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  char magic[12] = {};
  in.read(magic, sizeof magic);
  const std::string_view head(magic, std::size_t(in.gcount()));
  const bool gif = head.substr(0, 6) == "GIF87a" || head.substr(0, 6) == "GIF89a";
  const bool webp = head.size() == 12 && head.substr(0, 4) == "RIFF" && head.substr(8, 4) == "WEBP";
  const bool png = head.substr(0, 8) == kPngSignature;
  if (!gif && !webp && !png) return std::nullopt;  // most pictures are read no further than this
  in.seekg(0);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return scan_animation(bytes);
}

double animation_time(double seconds, const AnimationFacts& facts) {
  if (!std::isfinite(seconds) || seconds <= 0 || !(facts.period > 0)) return 0;
  // Once all plays are over the period itself is returned, so the last frame is held instead of
  // the first. With a period of 1.5 s and 2 plays, 1.6 gives 0.1 and 3.2 gives 1.5.
  if (facts.plays > 0 && seconds >= facts.period * facts.plays) return facts.period;
  const double within = std::fmod(seconds, facts.period);
  return within < 0 ? 0 : within;
}

json::Result<SharedBitmap> webp_animation_frame(const std::string& path, std::uint64_t fingerprint, double seconds) {
  // The clamp comes before the cast, as 2.0e9 still fits an int; negative and non-finite times
  // show the first frame.
  const int ms = std::isfinite(seconds) && seconds > 0 ? int(std::min(seconds * 1000.0, 2.0e9)) : 0;
  auto& all = animations();
  std::lock_guard<std::mutex> hold(all.mutex);
  auto& open = all.open;
  auto it = std::find_if(open.begin(), open.end(),
                         [&](const auto& a) { return a->path == path && a->fingerprint == fingerprint; });
  std::unique_ptr<OpenAnimation> a;
  if (it != open.end()) {
    // Taken out of the list and pushed back at the end, which keeps the order by last use. A
    // changed fingerprint opens the file anew.
    a = std::move(*it);
    open.erase(it);
  } else {
    auto opened = open_animation(path, fingerprint);
    if (!opened) return json::Error{opened.error()};
    a = std::move(*opened);
  }
  auto frame = advance(*a, ms);
  open.push_back(std::move(a));
  // The front is the least recently used; bitmaps already handed out survive its removal through
  // their shared ownership.
  if (open.size() > kOpenAnimations) open.erase(open.begin());
  return frame;
}

}  // namespace frame_render
