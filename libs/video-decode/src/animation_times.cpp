/*
 * Turns the packet timestamps of a GIF or APNG into a table of frame start times and looks frames
 * up in it by time. Reading goes through the packets without decoding a picture, and a null table
 * means the file is not treated as an animation. Starts are microseconds from the earliest frame
 * and kept sorted, which the binary search in the lookup depends on.
 */
#include "video-decode/animation_times.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <string_view>

#include "base/regular_file.h"
#include "audio-decode/av_handles.h"

namespace video_decode {
namespace {

// More frames than any animation holds: a damaged file's packets are not counted for ever.
constexpr std::size_t kMaxFrames = 1000000;

// Reads only the signature. A file that is short or cannot be opened gives a shorter view, which
// matches neither. A still PNG passes here and is sorted out later by its codec id.
bool may_animate(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char head[8] = {};
  in.read(head, sizeof head);
  const std::string_view h(head, std::size_t(in.gcount()));
  return h.substr(0, 4) == "GIF8" || h == std::string_view("\x89PNG\r\n\x1a\n", 8);
}

}  // namespace

std::shared_ptr<const AnimationTimes> read_animation_times(const std::string& path) {
  // Asked before the decoder opens the file: a named pipe would hold the reader for ever.
  if (!base::regular_file_problem(path).empty() || !may_animate(path)) return nullptr;
  audio_decode::quiet_av_log();
  AVFormatContext* raw = nullptr;
  if (audio_decode::open_file_input(&raw, path) < 0) return nullptr;
  audio_decode::FormatPtr fmt(raw);
  int stream = -1;
  for (unsigned i = 0; i < fmt->nb_streams; ++i) {
    const AVCodecParameters* p = fmt->streams[i]->codecpar;
    if (p && (p->codec_id == AV_CODEC_ID_GIF || p->codec_id == AV_CODEC_ID_APNG)) {
      stream = static_cast<int>(i);
      break;
    }
  }
  if (stream < 0) return nullptr;  // a still PNG is read by the PNG demuxer as one picture
  const AVRational tb = fmt->streams[stream]->time_base;
  if (tb.num <= 0 || tb.den <= 0) return nullptr;
  audio_decode::PacketPtr pkt(av_packet_alloc());
  if (!pkt) return nullptr;
  auto t = std::make_shared<AnimationTimes>();
  std::int64_t end = std::numeric_limits<std::int64_t>::min();
  while (t->pts.size() < kMaxFrames && av_read_frame(fmt.get(), pkt.get()) >= 0) {
    if (pkt->stream_index == stream) {
      // A packet with neither timestamp is skipped, so it takes no frame index.
      const std::int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
      if (ts != AV_NOPTS_VALUE) {
        t->pts.push_back(ts);
        // The latest end over all packets, since the last one read need not end last.
        end = std::max(end, ts + std::max<std::int64_t>(pkt->duration, 0));
      }
    }
    av_packet_unref(pkt.get());
  }
  if (t->pts.size() < 2) return nullptr;  // one frame is a still picture
  std::sort(t->pts.begin(), t->pts.end());
  const std::int64_t first = t->pts.front();
  const AVRational micros{1, 1000000};
  // With a time base of 1/100, timestamps 10, 20 and 35 become 0, 100000 and 250000; if the last
  // lasts 10 units, the length is 350000.
  for (std::int64_t p : t->pts) t->starts.push_back(av_rescale_q(p - first, tb, micros));
  t->length = std::max(av_rescale_q(end - first, tb, micros), t->starts.back());
  return t;
}

// Gives the last frame starting at or before the time. With starts 0, 100000 and 250000, 0.1 s
// rounds to 100000, the search stops at index 2 and the result is 1. NaN and times up to zero give
// 0; times past the end hold the last frame.
std::int64_t animation_frame_at(const AnimationTimes& times, double seconds) {
  if (times.starts.empty() || !(seconds > 0)) return 0;
  const double us = std::round(seconds * 1e6);
  // Converting a double beyond the 64-bit range is undefined, so huge times are capped first.
  const std::int64_t at = us >= 9.0e18 ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(us);
  const auto after = std::upper_bound(times.starts.begin(), times.starts.end(), at);
  if (after == times.starts.begin()) return 0;
  return static_cast<std::int64_t>(after - times.starts.begin()) - 1;
}

}  // namespace video_decode
