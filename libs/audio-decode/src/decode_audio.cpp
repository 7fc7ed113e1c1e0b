#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>

extern "C" {
#include <libavutil/mem.h>
}

#include "base/regular_file.h"
#include "audio-decode/audio.h"
#include "audio-decode/av_handles.h"
#include "process/process.h"

namespace audio_decode {
namespace {

using json::Error;

constexpr int kIoBufferSize = 64 * 1024;

// The file as libavformat's seekable byte source.
struct FileSource {
  int fd = -1;
  ~FileSource() {
    if (fd >= 0) ::close(fd);
  }
  static int read(void* opaque, std::uint8_t* buf, int size) {
    int fd = static_cast<FileSource*>(opaque)->fd;
    for (;;) {
      ssize_t n = ::read(fd, buf, static_cast<std::size_t>(size));
      if (n > 0) return static_cast<int>(n);
      if (n == 0) return AVERROR_EOF;
      if (errno != EINTR) return AVERROR(errno);
    }
  }
  static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
    int fd = static_cast<FileSource*>(opaque)->fd;
    if (whence & AVSEEK_SIZE) {
      struct stat st;
      return ::fstat(fd, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : AVERROR(errno);
    }
    off_t r = ::lseek(fd, offset, whence & ~AVSEEK_FORCE);
    return r < 0 ? AVERROR(errno) : static_cast<std::int64_t>(r);
  }
};

struct IoDeleter {
  void operator()(AVIOContext* io) const {
    if (!io) return;
    av_freep(&io->buffer);
    avio_context_free(&io);
  }
};

// Sample n of channel ch of a decoded buffer as f32: signed n-bit / 2^(n-1), unsigned n-bit
// / 2^(n-1) - 1, doubles narrowed.
template <class T>
float sample_as_f32(T v);
template <>
float sample_as_f32(std::uint8_t v) {
  return static_cast<float>(v) / 128.0f - 1.0f;
}
template <>
float sample_as_f32(std::int16_t v) {
  return static_cast<float>(v) / 32768.0f;
}
template <>
float sample_as_f32(std::int32_t v) {
  return static_cast<float>(v) / 2147483648.0f;
}
template <>
float sample_as_f32(std::int64_t v) {
  return static_cast<float>(v) / 9223372036854775808.0f;
}
template <>
float sample_as_f32(float v) {
  return v;
}
template <>
float sample_as_f32(double v) {
  return static_cast<float>(v);
}

// Appends the frame's samples mixed to mono. Mixing each decoded buffer on its own gives the
// same samples as mixing the whole interleaved list (a buffer holds whole frames) and keeps
// only the mono list in memory. The interleaved row of one sample frame is gathered in
// `row` and summed in channel order, exactly as mix_to_mono sums a group.
template <class T>
void append_mono(const AVFrame* f, bool planar, int channels, std::vector<float>& out) {
  const int n = f->nb_samples;
  const std::size_t at = out.size();
  out.resize(at + static_cast<std::size_t>(n));
  float* dst = out.data() + at;
  const float div = static_cast<float>(channels);
  if (planar) {
    for (int i = 0; i < n; ++i) {
      float sum = 0.0f;
      for (int ch = 0; ch < channels; ++ch) sum += sample_as_f32(reinterpret_cast<const T*>(f->extended_data[ch])[i]);
      dst[i] = channels == 1 ? sum : sum / div;
    }
  } else {
    const T* src = reinterpret_cast<const T*>(f->extended_data[0]);
    for (int i = 0; i < n; ++i) {
      float sum = 0.0f;
      for (int ch = 0; ch < channels; ++ch) sum += sample_as_f32(src[static_cast<std::size_t>(i) * channels + ch]);
      dst[i] = channels == 1 ? sum : sum / div;
    }
  }
}

// An hour of samples is hundreds of megabytes, touched once from start to end: taken a small
// page at a time, the faults cost more than the decoding (several times more on virtual
// machines). Large pages, where the system offers them on request, take 512 times fewer.
void back_with_large_pages(void* p, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
  constexpr std::uintptr_t kLarge = 2u << 20;
  if (bytes < 2 * kLarge) return;
  auto start = (reinterpret_cast<std::uintptr_t>(p) + kLarge - 1) & ~(kLarge - 1);
  auto end = (reinterpret_cast<std::uintptr_t>(p) + bytes) & ~(kLarge - 1);
  if (end > start) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#else
  (void)p;
  (void)bytes;
#endif
}

bool append_frame(const AVFrame* f, int channels, std::vector<float>& out) {
  switch (static_cast<AVSampleFormat>(f->format)) {
    case AV_SAMPLE_FMT_U8: append_mono<std::uint8_t>(f, false, channels, out); return true;
    case AV_SAMPLE_FMT_U8P: append_mono<std::uint8_t>(f, true, channels, out); return true;
    case AV_SAMPLE_FMT_S16: append_mono<std::int16_t>(f, false, channels, out); return true;
    case AV_SAMPLE_FMT_S16P: append_mono<std::int16_t>(f, true, channels, out); return true;
    case AV_SAMPLE_FMT_S32: append_mono<std::int32_t>(f, false, channels, out); return true;
    case AV_SAMPLE_FMT_S32P: append_mono<std::int32_t>(f, true, channels, out); return true;
    case AV_SAMPLE_FMT_S64: append_mono<std::int64_t>(f, false, channels, out); return true;
    case AV_SAMPLE_FMT_S64P: append_mono<std::int64_t>(f, true, channels, out); return true;
    case AV_SAMPLE_FMT_FLT: append_mono<float>(f, false, channels, out); return true;
    case AV_SAMPLE_FMT_FLTP: append_mono<float>(f, true, channels, out); return true;
    case AV_SAMPLE_FMT_DBL: append_mono<double>(f, false, channels, out); return true;
    case AV_SAMPLE_FMT_DBLP: append_mono<double>(f, true, channels, out); return true;
    default: return false;
  }
}

}  // namespace

std::string extension_hint(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "..") return "";
  std::size_t dot = name.find_last_of('.');
  if (dot == std::string::npos || dot == 0) return "";
  return name.substr(dot + 1);
}

std::vector<float> mix_to_mono(std::span<const float> in, std::size_t n) {
  std::vector<float> out;
  if (n == 0) return out;
  std::size_t groups = in.size() / n;
  out.reserve(groups);
  const float div = static_cast<float>(n);
  for (std::size_t g = 0; g < groups; ++g) {
    float sum = 0.0f;
    for (std::size_t k = 0; k < n; ++k) sum += in[g * n + k];
    out.push_back(sum / div);
  }
  return out;
}

json::Result<DecodedAudio> decode_audio(const std::string& path) {
  quiet_av_log();
  FileSource src;
  // Never a blocking open: a named pipe as a sound's path would hold the decode for ever.
  int error = 0;
  src.fd = base::open_regular_file(path, error);
  if (src.fd < 0) {
    struct stat st;
    if (error == 0 && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) error = EISDIR;
    return Error{"open " + path + ": " + (error == 0 ? std::string("not a file") : process::os_error_text(error))};
  }

  auto* buffer = static_cast<std::uint8_t*>(av_malloc(kIoBufferSize));
  if (!buffer) return Error{"open " + path + ": " + process::os_error_text(ENOMEM)};
  std::unique_ptr<AVIOContext, IoDeleter> io(
      avio_alloc_context(buffer, kIoBufferSize, 0, &src, &FileSource::read, nullptr, &FileSource::seek));
  if (!io) {
    av_free(buffer);
    return Error{"open " + path + ": " + process::os_error_text(ENOMEM)};
  }

  // The hint weighs in the probe only as a file name; the content decides.
  std::string hint = extension_hint(path);
  std::string name = hint.empty() ? std::string() : "input." + hint;
  AVFormatContext* raw = avformat_alloc_context();
  if (!raw) return Error{"probe " + path + ": " + av_text(AVERROR(ENOMEM))};
  raw->pb = io.get();
  raw->flags |= AVFMT_FLAG_CUSTOM_IO;
  int rc = avformat_open_input(&raw, name.c_str(), nullptr, nullptr);
  if (rc < 0) return Error{"probe " + path + ": " + av_text(rc)};  // raw is freed on failure
  FormatPtr fmt(raw);
  rc = avformat_find_stream_info(fmt.get(), nullptr);
  if (rc < 0) return Error{"probe " + path + ": " + av_text(rc)};

  int index = av_find_best_stream(fmt.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (index < 0) return Error{"no audio track in " + path};
  const AVStream* stream = fmt->streams[index];
  const AVCodecParameters* par = stream->codecpar;
  if (!par) return Error{"missing codec params in " + path};
  if (par->codec_type != AVMEDIA_TYPE_AUDIO) return Error{"track is not audio in " + path};

  const AVCodec* codec = avcodec_find_decoder(par->codec_id);
  if (!codec) return Error{"unsupported codec in " + path + ": unsupported audio codec"};
  CodecPtr dec(avcodec_alloc_context3(codec));
  if (!dec) return Error{"unsupported codec in " + path + ": " + av_text(AVERROR(ENOMEM))};
  if ((rc = avcodec_parameters_to_context(dec.get(), par)) < 0 || (rc = avcodec_open2(dec.get(), codec, nullptr)) < 0)
    return Error{"unsupported codec in " + path + ": " + av_text(rc)};

  DecodedAudio out;
  out.sample_rate = par->sample_rate > 0 ? static_cast<double>(par->sample_rate) : 0.0;
  if (stream->start_time != AV_NOPTS_VALUE && fmt->start_time != AV_NOPTS_VALUE) {
    const double lead = static_cast<double>(av_rescale_q(stream->start_time, stream->time_base, AV_TIME_BASE_Q) -
                                            fmt->start_time) /
                        AV_TIME_BASE;
    out.lead_secs = std::max(0.0, lead);
  }
  const unsigned streams_at_open = fmt->nb_streams;
  // Room for the whole signal up front when the container states its length, so the list is
  // not copied while it grows (capacity never touched costs no memory).
  if (fmt->duration > 0 && par->sample_rate > 0) {
    double est = static_cast<double>(fmt->duration) / AV_TIME_BASE * par->sample_rate;
    if (est > 0 && est < 4.0e9) {
      out.samples.reserve(static_cast<std::size_t>(est * 1.01) + 65536);
      back_with_large_pages(out.samples.data(), out.samples.capacity() * sizeof(float));
    }
  }

  PacketPtr pkt(av_packet_alloc());
  FramePtr frame(av_frame_alloc());
  if (!pkt || !frame) return Error{"decode " + path + ": " + av_text(AVERROR(ENOMEM))};

  // The layout of the first decoded buffer; a change of it means the decoder would need a reset.
  int frame_channels = -1, frame_rate = -1;
  bool reset = false;
  auto receive = [&]() -> std::optional<std::string> {
    for (;;) {
      int r = avcodec_receive_frame(dec.get(), frame.get());
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return std::nullopt;
      if (r == AVERROR_INVALIDDATA) continue;
      if (r < 0) return "decode " + path + ": " + av_text(r);
      int ch = frame->ch_layout.nb_channels > 0 ? frame->ch_layout.nb_channels : 1;
      if (frame_channels < 0) {
        frame_channels = ch;
        frame_rate = frame->sample_rate;
      } else if (ch != frame_channels || frame->sample_rate != frame_rate) {
        reset = true;
        av_frame_unref(frame.get());
        return std::nullopt;
      }
      bool ok = append_frame(frame.get(), ch, out.samples);
      av_frame_unref(frame.get());
      if (!ok) return "decode " + path + ": unsupported sample format";
    }
  };

  for (;;) {
    rc = av_read_frame(fmt.get(), pkt.get());
    if (rc == AVERROR_EOF) break;
    if (rc < 0) return Error{"read " + path + ": " + av_text(rc)};
    // A track that appears after the file was opened: the track list changed, stop here.
    if (fmt->nb_streams != streams_at_open) {
      av_packet_unref(pkt.get());
      reset = true;
      break;
    }
    if (pkt->stream_index != index) {
      av_packet_unref(pkt.get());
      continue;
    }
    rc = avcodec_send_packet(dec.get(), pkt.get());
    av_packet_unref(pkt.get());
    if (rc == AVERROR_INVALIDDATA) continue;  // corrupt data: skip the packet
    if (rc < 0 && rc != AVERROR(EAGAIN)) return Error{"decode " + path + ": " + av_text(rc)};
    if (auto e = receive()) return Error{*e};
    if (reset) break;
  }
  if (!reset) {
    avcodec_send_packet(dec.get(), nullptr);
    if (auto e = receive()) return Error{*e};
  }
  out.duration_secs = out.sample_rate > 0 ? static_cast<double>(out.samples.size()) / out.sample_rate : 0.0;
  return out;
}

}  // namespace audio_decode
