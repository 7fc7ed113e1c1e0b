// WebP through libwebp: still pictures decoded straight into RGBA, animated ones as their first
// frame on the full canvas.
#include <webp/decode.h>
#include <webp/demux.h>

#include <fstream>
#include <memory>

#include "image_readers.h"

namespace frame_render::image_readers {
namespace {

std::string status_text(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY: return "out of memory decoding the WebP data";
    case VP8_STATUS_UNSUPPORTED_FEATURE: return "unsupported WebP feature";
    case VP8_STATUS_NOT_ENOUGH_DATA: return "truncated WebP data";
    case VP8_STATUS_BITSTREAM_ERROR: return "corrupt WebP data";
    default: return "cannot open the file as webp";
  }
}

using AnimationDecoder = std::unique_ptr<WebPAnimDecoder, void (*)(WebPAnimDecoder*)>;

}  // namespace

json::Result<RgbaBitmap> read_webp(const Source& source) {
  // The decoder reads from memory: the file's own bytes are reserved before they are read.
  if (!source.reserved.take(std::size_t(source.file_bytes))) return json::Error{"file too large to decode"};
  std::string data(std::size_t(source.file_bytes), '\0');
  {
    std::ifstream in(source.path, std::ios::binary);
    if (!in.read(data.data(), std::streamsize(data.size()))) return json::Error{"cannot read the file"};
  }
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
  WebPBitstreamFeatures features;
  if (VP8StatusCode status = WebPGetFeatures(bytes, data.size(), &features); status != VP8_STATUS_OK)
    return json::Error{status_text(status)};
  const std::uint64_t w = std::uint64_t(features.width), h = std::uint64_t(features.height);
  const std::size_t picture = std::size_t(w * h * 4);
  // A still picture: ours, the library's and its working planes (a lossy frame's). An
  // animation: ours and the decoder's two canvases and one frame.
  const std::size_t peak = data.size() + picture * (features.has_animation ? 4 : 3);
  if (auto refusal = admit(source, "webp", w, h, peak); !refusal.empty()) return json::Error{refusal};
  RgbaBitmap b;
  b.width = std::uint32_t(w);
  b.height = std::uint32_t(h);
  if (!features.has_animation) {
    // The library allocates its picture only once the frame's own headers hold, so a bare header
    // claiming large sides costs nothing; ours is filled from it.
    int dw = 0, dh = 0;
    std::unique_ptr<std::uint8_t, void (*)(void*)> decoded(WebPDecodeRGBA(bytes, data.size(), &dw, &dh), WebPFree);
    if (!decoded || std::uint64_t(dw) != w || std::uint64_t(dh) != h) return json::Error{"corrupt WebP data"};
    b.pixels.assign(decoded.get(), decoded.get() + picture);
    return b;
  }
  b.pixels.resize(picture);
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) return json::Error{"cannot start the WebP reader"};
  options.color_mode = MODE_RGBA;
  options.use_threads = 0;
  const WebPData whole{.bytes = bytes, .size = data.size()};
  AnimationDecoder decoder(WebPAnimDecoderNew(&whole, &options), WebPAnimDecoderDelete);
  if (!decoder) return json::Error{"corrupt WebP animation"};
  WebPAnimInfo info;
  if (!WebPAnimDecoderGetInfo(decoder.get(), &info) || info.canvas_width != w || info.canvas_height != h)
    return json::Error{"corrupt WebP animation"};
  std::uint8_t* frame = nullptr;
  int timestamp = 0;
  if (!WebPAnimDecoderGetNext(decoder.get(), &frame, &timestamp) || !frame)
    return json::Error{"corrupt WebP animation"};
  std::copy(frame, frame + picture, b.pixels.begin());
  return b;
}

}  // namespace frame_render::image_readers
