#include <charconv>
#include <cmath>
#include <limits>

#include "base/text.h"
#include "video-decode/proxy.h"

namespace video_decode {
namespace fs = std::filesystem;

std::string proxy_scale_filter(std::uint32_t long_edge) {
  // The min() bounds keep a small source at its own size: a proxy is never larger than its
  // source.
  const std::string l = std::to_string(long_edge);
  return "scale=w='min(" + l + ",iw)':h='min(" + l +
         ",ih)':force_original_aspect_ratio=decrease:force_divisible_by=2";
}

std::vector<std::string> build_proxy_ffmpeg_args(const fs::path& input, const fs::path& output,
                                                 const ProxySpec& spec, const PictureAlpha& source_alpha) {
  std::vector<std::string> a = {"ffmpeg", "-y", "-hide_banner", "-loglevel", "error"};
  if (source_alpha.present && !source_alpha.decoder.empty()) a.insert(a.end(), {"-c:v", source_alpha.decoder});
  // Every frame keeps its own time: made constant-rate, a variable-rate recording would show
  // each frame after a slow stretch early, repeated into the gap before it.
  a.insert(a.end(), {"-i", path_text(input), "-vf", proxy_scale_filter(spec.longEdge), "-fps_mode", "passthrough"});
  if (source_alpha.present) {
    // An opaque proxy of a sticker or a motion graphic would cover what lies under it.
    a.insert(a.end(), {"-c:v", "prores_ks", "-profile:v", "4444", "-pix_fmt", "yuva444p10le"});
    if (spec.codec == ProxyCodec::H264) a.insert(a.end(), {"-f", "mov"});
  } else if (spec.codec == ProxyCodec::H264) {
    a.insert(a.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-crf", std::to_string(spec.crf.value_or(23)),
                       "-g", "1", "-pix_fmt", "yuv420p"});
  } else {
    a.insert(a.end(), {"-c:v", "prores_ks", "-profile:v", "0", "-pix_fmt", "yuv422p10le"});
  }
  a.insert(a.end(), {"-c:a", "aac", "-b:a", "128k", "-progress", "pipe:1", "-nostats", path_text(output)});
  return a;
}

std::string ProxyError::display() const {
  switch (kind) {
    case Kind::SourceNotFound: return "proxy source not found: " + text;
    case Kind::Probe: return "proxy probe failed: " + text;
    case Kind::Io: return "proxy io error: " + text;
    case Kind::Ffmpeg: return "proxy ffmpeg error: " + text;
    case Kind::Cancelled: return "proxy generation cancelled";
  }
  return text;
}

std::optional<double> proxy_progress_of(std::string_view value_text, std::int64_t duration_us) {
  if (duration_us <= 0) return std::nullopt;
  std::string_view t = base::trim_white_space(value_text);
  if (!t.empty() && t[0] == '+') {
    t.remove_prefix(1);
    if (!t.empty() && (t[0] == '-' || t[0] == '+')) return std::nullopt;
  }
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (t.empty() || ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  double p = static_cast<double>(v) / static_cast<double>(duration_us);
  return std::min(0.999, std::max(0.0, p));
}

std::int64_t duration_micros(double seconds) {
  if (std::isnan(seconds) || seconds <= 0) return 0;
  double us = seconds * 1e6;
  if (us >= 9.223372036854775807e18) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(us);
}

}  // namespace video_decode
