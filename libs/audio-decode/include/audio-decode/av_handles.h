#pragma once
// FFmpeg's contexts, packets and frames as owned handles, its error codes as text, and its log
// kept quiet: every problem of a decode comes back to the caller as its error text instead.

#include <memory>
#include <mutex>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
}

namespace audio_decode {

struct FormatDeleter {
  void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
struct CodecDeleter {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct PacketDeleter {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameDeleter {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using FormatPtr = std::unique_ptr<AVFormatContext, FormatDeleter>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

inline std::string av_text(int code) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {0};
  av_strerror(code, buf, sizeof buf);
  return buf;
}

inline void quiet_av_log() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

// Opens a local media file as avformat_open_input does. The path is a file's name, never a
// protocol or a device: "file:" keeps a name such as "concat:a|b", "http:x" or "a:b.wav" what it
// says, and nothing the file refers to is fetched from elsewhere. *ctx is freed on failure.
inline int open_file_input(AVFormatContext** ctx, const std::string& path) {
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  const std::string url = "file:" + path;
  const int rc = avformat_open_input(ctx, url.c_str(), nullptr, &options);
  av_dict_free(&options);
  return rc;
}

}  // namespace audio_decode
