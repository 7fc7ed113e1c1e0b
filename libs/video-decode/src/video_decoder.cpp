#include "video-decode/video_decoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <new>
#include <string_view>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/display.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "base/cores.h"
#include "base/regular_file.h"
#include "video-decode/animation_times.h"
#include "video-decode/frame_pick.h"
#include "audio-decode/av_handles.h"

namespace video_decode {
namespace {

using json::Error;
using audio_decode::av_text;
using audio_decode::CodecPtr;
using audio_decode::FormatPtr;
using audio_decode::FramePtr;
using audio_decode::PacketPtr;

constexpr const char* kEnded = "failed to fill whole buffer";
// Decoded frames kept after they were passed: a request a few frames behind the last one (the
// frames read ahead went further than the page asked) is then served without a seek.
constexpr std::size_t kKeep = 4;
// A decoder that keeps failing without reading anything new has nothing more to give.
constexpr int kMaxFailuresInRow = 256;
// Bytes past a converted picture that swscale's vector code may write.
constexpr std::size_t kScalePadding = 256;

struct ScaleDeleter {
  void operator()(SwsContext* s) const { sws_freeContext(s); }
};

// The file and its decoder, opened together (a reopen replaces both).
struct Opened {
  FormatPtr fmt;
  CodecPtr dec;
  int stream = -1;
};

bool carries_side_alpha(const AVStream* st) {
  if (st->codecpar->codec_id != AV_CODEC_ID_VP9) return false;
  const AVDictionaryEntry* e = av_dict_get(st->metadata, "alpha_mode", nullptr, 0);
  return e && e->value && std::string_view(e->value) == "1";
}

json::Result<Opened> open_file(const std::string& path, int threads) {
  audio_decode::quiet_av_log();
  // FFmpeg's file protocol opens without O_NONBLOCK: a named pipe would hold the decoder for ever.
  if (auto problem = base::regular_file_problem(path); !problem.empty()) return Error{problem};
  AVFormatContext* raw = nullptr;
  int rc = audio_decode::open_file_input(&raw, path);
  if (rc < 0) return Error{av_text(rc)};  // raw is freed on failure
  Opened o;
  o.fmt.reset(raw);
  if ((rc = avformat_find_stream_info(o.fmt.get(), nullptr)) < 0) return Error{av_text(rc)};

  std::vector<StreamCandidate> candidates;
  std::vector<int> indexes;
  for (unsigned i = 0; i < o.fmt->nb_streams; ++i) {
    const AVStream* s = o.fmt->streams[i];
    if (!s->codecpar || s->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) continue;
    candidates.push_back({static_cast<std::uint32_t>(std::max(0, s->codecpar->width)),
                          static_cast<std::uint32_t>(std::max(0, s->codecpar->height)),
                          (s->disposition & AV_DISPOSITION_DEFAULT) != 0,
                          (s->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0});
    indexes.push_back(static_cast<int>(i));
  }
  auto pick = pick_video_stream(candidates);
  if (!pick) return Error{"no video stream"};
  o.stream = indexes[*pick];
  // Only the picture's packets are parsed further.
  for (unsigned i = 0; i < o.fmt->nb_streams; ++i)
    if (static_cast<int>(i) != o.stream) o.fmt->streams[i]->discard = AVDISCARD_ALL;

  const AVStream* st = o.fmt->streams[o.stream];
  const AVCodec* codec = nullptr;
  // FFmpeg's own VP9 decoder drops the alpha plane that WebM carries beside each picture;
  // libvpx's reads it.
  if (carries_side_alpha(st)) codec = avcodec_find_decoder_by_name("libvpx-vp9");
  if (!codec) codec = avcodec_find_decoder(st->codecpar->codec_id);
  if (!codec) return Error{"unsupported video codec"};
  o.dec.reset(avcodec_alloc_context3(codec));
  if (!o.dec) return Error{av_text(AVERROR(ENOMEM))};
  if ((rc = avcodec_parameters_to_context(o.dec.get(), st->codecpar)) < 0) return Error{av_text(rc)};
  o.dec->pkt_timebase = st->time_base;
  o.dec->thread_count = threads > 0 ? threads : decode_threads();
  o.dec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
  if ((rc = avcodec_open2(o.dec.get(), codec, nullptr)) < 0) return Error{av_text(rc)};
  return o;
}

// The display matrix whole: a mirror as well as a turn.
Orientation orientation_of(const AVStream* st) {
  std::size_t size = 0;
  const std::uint8_t* m = av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, &size);
  if (!m || size < 9 * sizeof(std::int32_t)) return {};
  std::int32_t matrix[9];
  std::memcpy(matrix, m, sizeof matrix);
  return matrix_orientation(matrix);
}

bool full_range_format(int format) {
  switch (format) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ411P:
      return true;
    default:
      return false;
  }
}

}  // namespace

int decode_threads() {
  static const int n = static_cast<int>(std::clamp<unsigned>(base::usable_cores(), 1, 4));
  return n;
}

std::string stream_ended_text(std::int64_t n, std::uint32_t w, std::uint32_t h, const std::string& why) {
  return "ffmpeg stream ended at frame " + std::to_string(n) + " (" + std::to_string(w) + "x" + std::to_string(h) +
         "): " + why;
}

struct VideoDecoder::Impl {
  std::string path;
  int threads = 0;
  VideoInfo info;
  double fps = DEFAULT_FPS;
  std::uint32_t out_w = 0, out_h = 0;
  Opened file;
  AVStream* st = nullptr;
  Orientation shown;
  std::int64_t start_micros = 0;  // the file's start, where frame 0's threshold lies
  std::int64_t first_ts = 0;      // the stream's first timestamp: a seek there is a seek to the start
  std::int64_t one_second = 1, frame_ts = 1;
  // An animation's frames by their own times: frame n is its n-th frame.
  std::shared_ptr<const AnimationTimes> times;
  // The timestamps may step by more than a frame of the nominal rate (a phone's recording
  // slows down in the dark): a frame shown at a time may lie further back than a few frames.
  bool variable_rate = false;

  PacketPtr pkt{av_packet_alloc()};
  bool pkt_pending = false;
  bool draining = false;

  struct Kept {
    FramePtr frame;
    std::int64_t ts = 0;
  };
  std::deque<Kept> kept;
  std::optional<std::int64_t> before;
  bool at_start = true;
  bool ended = false;
  std::optional<std::int64_t> last_ts;
  // The frame prepare() made ready: its index and pixels.
  std::optional<std::pair<std::int64_t, VideoFrame>> ready;

  // Packets before this timestamp are of frames that cannot be the one wanted, nor kept for a
  // step back: the walk towards a frame sets it, everything else decodes every frame.
  std::int64_t skip_before = std::numeric_limits<std::int64_t>::min();

  std::unique_ptr<SwsContext, ScaleDeleter> sws;
  FrameBytes turn_buffer;
  std::atomic<bool> cancelled{false};
  std::int64_t last_given = -1;
  std::uint64_t seeks = 0;

  std::vector<std::int64_t> kept_ts() const {
    std::vector<std::int64_t> out;
    out.reserve(kept.size());
    for (const auto& k : kept) out.push_back(k.ts);
    return out;
  }

  void forget() {
    kept.clear();
    before.reset();
    ended = false;
    draining = false;
    last_ts.reset();
    if (pkt_pending) av_packet_unref(pkt.get());
    pkt_pending = false;
  }

  void keep(FramePtr f) {
    std::int64_t ts = f->best_effort_timestamp;
    if (ts == AV_NOPTS_VALUE) ts = last_ts ? *last_ts + frame_ts : first_ts;
    last_ts = ts;
    kept.push_back({std::move(f), ts});
    if (kept.size() > kKeep) {
      before = kept.front().ts;
      kept.pop_front();
    }
  }

  // One more frame into `kept`; false once the file has no more (ended is then set).
  bool decode_one() {
    FramePtr f(av_frame_alloc());
    if (!f) {
      ended = true;
      return false;
    }
    int failures = 0;  // frames that failed to decode since the last packet read
    bool full = false;  // the decoder refused the packet until its output is read
    for (;;) {
      int r = avcodec_receive_frame(file.dec.get(), f.get());
      if (r == 0) {
        keep(std::move(f));
        return true;
      }
      if (r == AVERROR_EOF || (r == AVERROR(EAGAIN) && draining) || ++failures > kMaxFailuresInRow) {
        ended = true;
        return false;
      }
      if (r != AVERROR(EAGAIN)) continue;  // a frame that failed to decode: decoding goes on
      if (!pkt_pending) {
        r = av_read_frame(file.fmt.get(), pkt.get());
        if (r < 0) {
          // The end of the file, or damage the demuxer cannot read past: what the decoder
          // still holds comes out, then the stream ends.
          avcodec_send_packet(file.dec.get(), nullptr);
          draining = true;
          continue;
        }
        if (pkt->stream_index != file.stream) {
          av_packet_unref(pkt.get());
          continue;
        }
        pkt_pending = true;
        failures = 0;
      }
      // Frames well before the one wanted are decoded only as far as later frames need them:
      // pictures no other picture refers to are skipped (about half of them with B-frames).
      const bool passed_by = pkt->pts != AV_NOPTS_VALUE && pkt->pts < skip_before;
      file.dec->skip_frame = passed_by ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
      r = avcodec_send_packet(file.dec.get(), pkt.get());
      if (r == AVERROR(EAGAIN) && !full) {
        full = true;
        continue;
      }
      // Sent, or refused as damaged (or twice as full): the packet is done with.
      full = false;
      av_packet_unref(pkt.get());
      pkt_pending = false;
    }
  }

  // Opens the file again: its start, for a demuxer that cannot seek back.
  bool reopen() {
    auto again = open_file(path, threads);
    if (!again) return false;
    file = std::move(*again);
    st = file.fmt->streams[file.stream];
    return true;
  }

  // MPEG transport and program streams are packets from their first byte on, and a seek by
  // time finds its place by reading timestamps: asked for the first one, it lands on the
  // packets after the first keyframe, and every frame up to the next keyframe (a second or
  // more) would be lost. Their start is their first byte.
  bool rewind_stream_file() {
    const char* name = file.fmt->iformat ? file.fmt->iformat->name : nullptr;
    if (!name || (std::string_view(name) != "mpegts" && std::string_view(name) != "mpeg")) return false;
    return av_seek_frame(file.fmt.get(), -1, 0, AVSEEK_FLAG_BYTE) >= 0;
  }

  void reposition(std::int64_t target) {
    ++seeks;
    forget();
    ready.reset();
    bool start = target <= first_ts;
    if (!start) {
      if (av_seek_frame(file.fmt.get(), file.stream, target, AVSEEK_FLAG_BACKWARD) < 0) start = true;
    }
    if (start) {
      if (!rewind_stream_file() && av_seek_frame(file.fmt.get(), file.stream, first_ts, AVSEEK_FLAG_BACKWARD) < 0 &&
          avformat_seek_file(file.fmt.get(), file.stream, INT64_MIN, first_ts, first_ts, 0) < 0) {
        if (!reopen()) {
          ended = true;
          at_start = true;
          return;
        }
      }
    }
    avcodec_flush_buffers(file.dec.get());
    at_start = start;
    decode_one();
  }

  std::optional<std::int64_t> keyframe_before(std::int64_t threshold) const {
    if (avformat_index_get_entries_count(st) <= 0) return std::nullopt;
    const AVIndexEntry* e = avformat_index_get_entry_from_timestamp(st, threshold, AVSEEK_FLAG_BACKWARD);
    if (!e) return std::nullopt;
    return e->timestamp;
  }

  // Packets this far before the limit cannot hold the frame shown, nor the frames kept for a
  // step back.
  std::int64_t skip_margin() const {
    const std::int64_t nominal = static_cast<std::int64_t>(kKeep + 1) * frame_ts;
    return variable_rate ? std::max(nominal, one_second + nominal) : nominal;
  }

  ForwardReach reach() const {
    return {2 * frame_ts, static_cast<std::int64_t>(std::ceil(fps)) * frame_ts};
  }

  // Walks to the frame shown before the limit: its place among the kept frames, or none when
  // the file has no frames. `may_seek` false stops where a seek would be needed.
  std::optional<std::size_t> walk(std::int64_t limit, bool may_seek) {
    int attempts = 0;
    bool from_start = false;
    for (;;) {
      if (cancelled.load(std::memory_order_relaxed) && !may_seek) return std::nullopt;
      const std::vector<std::int64_t> ts = kept_ts();
      const DecoderPlace place{ts, before, at_start, ended};
      ReadPlan plan = plan_read(place, limit, keyframe_before(limit - 1), reach());
      switch (plan.step) {
        case ReadStep::Take:
          return plan.take;
        case ReadStep::End:
          return std::nullopt;
        case ReadStep::Decode:
          decode_one();
          continue;
        case ReadStep::Jump:
          if (!may_seek) return std::nullopt;  // the seek is left to the caller that may make it
          if (attempts > 0) {
            decode_one();  // after a seek of this walk, decoding on always gets there
            continue;
          }
          [[fallthrough]];
        case ReadStep::Seek:
          if (!may_seek) return std::nullopt;
          if (from_start) {
            // Back at the start and still unsure (timestamps out of order): the first frame at
            // or after the limit from here is as good as the file allows.
            if (plan.step == ReadStep::Seek && plan.found) return plan.take;
            if (ended) return std::nullopt;
            decode_one();
            continue;
          }
          reposition(seek_target(limit - 1, attempts++, one_second));
          from_start = at_start;
          continue;
      }
    }
  }

  json::Result<VideoFrame> convert(const AVFrame* f) {
    const bool turned = shown != Orientation{};
    const bool sideways = shown.turns % 2 != 0;
    const std::uint32_t sw = sideways ? out_h : out_w, sh = sideways ? out_w : out_h;
    const bool scaled = static_cast<int>(sw) != f->width || static_cast<int>(sh) != f->height;
    // ffmpeg's conversion: bicubic when only the pixel format changes; area averaging where the
    // picture is made smaller, the chroma taken at full resolution first (colour edges smear
    // otherwise).
    // A picture widened for its pixel aspect is scaled up, as ffmpeg's scale filter does it.
    const bool larger = static_cast<int>(sw) > f->width || static_cast<int>(sh) > f->height;
    const int flags = scaled && !larger ? SWS_AREA | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT : SWS_BICUBIC;
    SwsContext* s = sws_getCachedContext(sws.release(), f->width, f->height, static_cast<AVPixelFormat>(f->format),
                                         static_cast<int>(sw), static_cast<int>(sh), AV_PIX_FMT_RGBA, flags, nullptr,
                                         nullptr, nullptr);
    sws.reset(s);
    if (!s) {
      const char* name = av_get_pix_fmt_name(static_cast<AVPixelFormat>(f->format));
      return Error{std::string("cannot convert the pixel format ") + (name ? name : "unknown")};
    }
    // The colours as ffmpeg's scale filter takes them: the frame's own matrix (BT.601 when it
    // names none it knows) and range.
    int* inv_table = nullptr;
    int* table = nullptr;
    int in_full = 0, out_full = 0, brightness = 0, contrast = 0, saturation = 0;
    sws_getColorspaceDetails(s, &inv_table, &in_full, &table, &out_full, &brightness, &contrast, &saturation);
    int cs = f->colorspace;
    if (cs < 1 || cs > 10 || cs == AVCOL_SPC_YCGCO) cs = AVCOL_SPC_BT470BG;
    const int* coefficients = sws_getCoefficients(cs);
    if (f->color_range != AVCOL_RANGE_UNSPECIFIED) in_full = f->color_range == AVCOL_RANGE_JPEG;
    else if (full_range_format(f->format)) in_full = 1;
    sws_setColorspaceDetails(s, coefficients, in_full, coefficients, out_full, brightness, contrast, saturation);

    VideoFrame out;
    out.width = out_w;
    out.height = out_h;
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f->format));
    out.opaque = desc && !(desc->flags & AV_PIX_FMT_FLAG_ALPHA);
    const std::size_t bytes = std::size_t(out_w) * out_h * 4;
    // swscale writes whole vectors, past the end of the last row: the storage has room for them.
    const std::size_t room = bytes + (((sw + 63) & ~std::size_t{63}) - sw) * 4 + kScalePadding;
    try {
      if (turned) {
        turn_buffer.reserve(room);
        turn_buffer.resize(bytes);
        out.rgba.resize(bytes);
      } else {
        out.rgba.reserve(room);
        out.rgba.resize(bytes);
      }
    } catch (const std::bad_alloc&) {
      return Error{av_text(AVERROR(ENOMEM))};
    }
    std::uint8_t* dst[4] = {turned ? turn_buffer.data() : out.rgba.data(), nullptr, nullptr, nullptr};
    int stride[4] = {static_cast<int>(sw) * 4, 0, 0, 0};
    const int rows = sws_scale(s, f->data, f->linesize, 0, f->height, dst, stride);
    if (rows <= 0) return Error{"cannot convert the picture"};
    if (turned) orient_rgba(turn_buffer.data(), sw, sh, shown, out.rgba.data());
    return out;
  }

  // The last frame the file holds, for a time at its very end.
  std::optional<std::size_t> last_frame(std::int64_t n) {
    if (ended && !kept.empty()) return kept.size() - 1;
    const auto back = static_cast<std::int64_t>(std::ceil(fps));
    reposition(frame_threshold(std::max<std::int64_t>(0, n - back), fps, start_micros, st->time_base.num,
                               st->time_base.den));
    while (!ended) decode_one();
    if (kept.empty()) return std::nullopt;
    return kept.size() - 1;
  }

  bool at_media_end(std::int64_t n) const {
    return n > 0 && info.duration > 0 && n <= frame_index_at(info.duration, fps) + 1;
  }

  std::int64_t animation_pts(std::int64_t n) const {
    return times->pts[static_cast<std::size_t>(std::clamp<std::int64_t>(n, 0, std::ssize(times->pts) - 1))];
  }
  std::int64_t threshold_of(std::int64_t n) const {
    if (times) return animation_pts(n);
    return frame_threshold(n, fps, start_micros, st->time_base.num, st->time_base.den);
  }
  // An animation's frame n is the last one whose timestamp is not after its own.
  std::int64_t limit_of(std::int64_t n) const {
    if (times) return animation_pts(n) + 1;
    return frame_limit(n, fps, start_micros, st->time_base.num, st->time_base.den);
  }
  // The last frame of the file, found for a time that lies further past it than the frame's
  // own time and the file's end allow.
  bool past_the_end(std::int64_t n, std::size_t at) const {
    // An animation holds its last frame.
    return !times && ended && at + 1 == kept.size() && kept[at].ts < threshold_of(n) && !at_media_end(n);
  }
};

VideoDecoder::VideoDecoder(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
VideoDecoder::~VideoDecoder() = default;

json::Result<std::unique_ptr<VideoDecoder>> VideoDecoder::open(const std::string& path, const VideoInfo& info,
                                                                 FrameFit fit,
                                                                 std::shared_ptr<const AnimationTimes> times,
                                                                 int threads) {
  const auto [w, h] = fitted_frame_size(info.width, info.height, fit);
  if (static_cast<std::uint64_t>(w) * h >= (std::uint64_t{1} << 62)) return Error{"video dimensions overflow"};
  auto file = open_file(path, threads);
  if (!file) return Error{file.error()};
  auto d = std::make_unique<Impl>();
  if (!d->pkt) return Error{av_text(AVERROR(ENOMEM))};
  d->path = path;
  d->threads = threads;
  d->info = info;
  d->fps = effective_fps(info);
  d->out_w = w;
  d->out_h = h;
  d->file = std::move(*file);
  d->st = d->file.fmt->streams[d->file.stream];
  d->shown = orientation_of(d->st);
  if (times && !times->pts.empty()) d->times = std::move(times);
  const AVRational tb = d->st->time_base;
  if (tb.num <= 0 || tb.den <= 0) return Error{"invalid time base"};
  d->start_micros = d->file.fmt->start_time != AV_NOPTS_VALUE ? d->file.fmt->start_time : 0;
  d->first_ts = d->st->start_time != AV_NOPTS_VALUE
                    ? d->st->start_time
                    : av_rescale_q(d->start_micros, AVRational{1, AV_TIME_BASE}, tb);
  d->one_second = std::max<std::int64_t>(1, av_rescale_q(1, AVRational{1, 1}, tb));
  d->frame_ts = std::max<std::int64_t>(1, std::llround(static_cast<double>(tb.den) / (tb.num * d->fps)));
  const AVRational avg = d->st->avg_frame_rate, base = d->st->r_frame_rate;
  if (avg.num > 0 && avg.den > 0 && base.num > 0 && base.den > 0)
    d->variable_rate = std::fabs(av_q2d(avg) / av_q2d(base) - 1.0) > 0.01;
  return std::unique_ptr<VideoDecoder>(new VideoDecoder(std::move(d)));
}

std::uint32_t VideoDecoder::width() const { return impl_->out_w; }
std::uint32_t VideoDecoder::height() const { return impl_->out_h; }
std::int64_t VideoDecoder::last_given() const { return impl_->last_given; }
std::uint64_t VideoDecoder::seeks() const { return impl_->seeks; }
void VideoDecoder::cancel() { impl_->cancelled.store(true, std::memory_order_relaxed); }

json::Result<VideoFrame> VideoDecoder::frame_at(std::int64_t n) {
  Impl& d = *impl_;
  d.cancelled.store(false, std::memory_order_relaxed);
  if (d.ready && d.ready->first == n) {
    VideoFrame f = std::move(d.ready->second);
    d.ready.reset();
    d.last_given = n;
    return f;
  }
  d.ready.reset();
  const std::int64_t limit = d.limit_of(n);
  const std::int64_t margin = d.skip_margin();
  // An animation's frames build on the ones before: none is passed by.
  d.skip_before = !d.times && limit > std::numeric_limits<std::int64_t>::min() + margin
                      ? limit - margin
                      : std::numeric_limits<std::int64_t>::min();
  auto at = d.walk(limit, true);
  d.skip_before = std::numeric_limits<std::int64_t>::min();
  if (at && d.past_the_end(n, *at)) at.reset();
  else if (!at && d.at_media_end(n)) at = d.last_frame(n);
  if (!at) return Error{stream_ended_text(n, d.out_w, d.out_h, kEnded)};
  auto f = d.convert(d.kept[*at].frame.get());
  if (!f) return Error{stream_ended_text(n, d.out_w, d.out_h, f.error())};
  d.last_given = n;
  return f;
}

void VideoDecoder::prepare(std::int64_t n) {
  Impl& d = *impl_;
  if (d.ready && d.ready->first == n) return;
  auto at = d.walk(d.limit_of(n), false);
  if (!at || d.cancelled.load(std::memory_order_relaxed) || d.past_the_end(n, *at)) return;
  auto f = d.convert(d.kept[*at].frame.get());
  if (!f) return;
  d.ready.emplace(n, std::move(*f));
}

}  // namespace video_decode
