// The plan rendered in process: each piece's stretch decoded and shaped through the same
// filters the ffmpeg program would run, the pieces added in float a short stretch of the
// output at a time (only the pieces sounding there are open), the master and the limiter run
// over the sum, and the result written to the WAV as it comes. No program starts, and memory
// stays that of the pieces sounding at once, however long the scene.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

extern "C" {
#include <libavutil/log.h>
}

#include "audio-mix/mix_graph.h"
#include "audio-mix/mix_render.h"
#include "executors.h"
#include "filter_chain.h"
#include "audio-decode/av_handles.h"
#include "stretch_reader.h"
#include "wav_writer.h"

namespace audio_mix {

namespace {
constexpr std::size_t kChunk = 4096;
constexpr double kTicksPerSample = 1e6 / kMixSampleRate;

// The envelope read at rising times, walking its points once.
class GainWalk {
 public:
  explicit GainWalk(const std::vector<GainPoint>& g) : g_(&g) {}
  double at(double t) {
    const std::vector<GainPoint>& g = *g_;
    if (g.empty()) return 1;
    if (t <= static_cast<double>(g.front().at)) return g.front().gain;
    if (t >= static_cast<double>(g.back().at)) return g.back().gain;
    while (i_ + 2 < g.size() && static_cast<double>(g[i_ + 1].at) <= t) ++i_;
    const GainPoint &lo = g[i_], &hi = g[i_ + 1];
    if (hi.at <= lo.at) return hi.gain;
    return lo.gain + (hi.gain - lo.gain) * (t - static_cast<double>(lo.at)) / static_cast<double>(hi.at - lo.at);
  }
  // Whether the envelope is one gain over [a, b] ticks.
  bool flat(std::int64_t a, std::int64_t b) const {
    const double g0 = gain_at(*g_, a);
    for (const GainPoint& p : *g_)
      if (p.at > a && p.at < b && std::fabs(p.gain - g0) > 1e-12) return false;
    return std::fabs(gain_at(*g_, b) - g0) <= 1e-12;
  }

 private:
  const std::vector<GainPoint>* g_;
  std::size_t i_ = 0;
};

struct Work {
  const MixVoice* voice = nullptr;
  const MixPiece* piece = nullptr;
  PieceSpan span;
};

struct Sounding {
  const Work* work = nullptr;
  std::unique_ptr<StretchReader> reader;
  std::int64_t done = 0;  // output samples of the piece given so far
  bool ended = false;     // the source gave all it had: silence to the piece's end
  bool flat = false;
  double gain = 1;
  GainWalk walk;
};

std::string cannot(const MixVoice& v, const std::string& why) { return "cannot mix " + v.element_id + ": " + why; }

// The frames the limiter gives back, into the file, never past the scene's length.
std::optional<std::string> drain(FilterChain& tail, AVFrame* frame, WavWriter& out, std::int64_t total, bool& ended) {
  for (;;) {
    const int r = tail.pull(frame);
    if (r == AVERROR(EAGAIN)) return std::nullopt;
    if (r == AVERROR_EOF) {
      ended = true;
      return std::nullopt;
    }
    if (r < 0) return "the limiter failed: " + audio_decode::av_text(r);
    const std::int64_t room = std::max<std::int64_t>(0, total - out.written());
    const std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(room, frame->nb_samples));
    auto e = out.write(reinterpret_cast<const float*>(frame->extended_data[0]),
                       reinterpret_cast<const float*>(frame->extended_data[1]), n);
    av_frame_unref(frame);
    if (e) return e;
  }
}
}  // namespace

std::optional<std::string> render_mix_in_process(const MixPlan& plan, const std::map<std::string, MediaFacts>&,
                                                 const std::string& output, const std::atomic<bool>* cancel) {
  // The libraries' own messages would only repeat what the error text says.
  static std::once_flag quiet;
  std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
  if (auto missing = first_missing_file(plan)) return missing;
  const std::int64_t total = ticks_to_samples(std::max<std::int64_t>(plan.duration, 0));
  std::vector<Work> work;
  for (const MixVoice& v : plan.voices)
    for (const MixPiece& p : v.pieces)
      if (auto span = piece_span(p, total)) work.push_back({&v, &p, *span});
  std::stable_sort(work.begin(), work.end(), [](const Work& a, const Work& b) { return a.span.at < b.span.at; });

  WavWriter out;
  if (auto e = out.open(output)) return e;
  std::string tail_filters = kLimiterFilter;
  if (std::fabs(plan.master - 1) > 1e-9) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "volume=%.9g,", plan.master);
    tail_filters = buf + tail_filters;
  }
  AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
  auto tail = FilterChain::make(static_cast<int>(kMixSampleRate), AV_SAMPLE_FMT_FLTP, stereo, tail_filters);
  if (!tail) return tail.error();
  FramePtr sum(av_frame_alloc()), got(av_frame_alloc());
  if (!sum || !got) return std::string("out of memory");

  std::vector<Sounding> sounding;
  std::vector<float> left(kChunk), right(kChunk);
  std::size_t next = 0;
  bool tail_ended = false;
  for (std::int64_t c0 = 0; c0 < total; c0 += static_cast<std::int64_t>(kChunk)) {
    if (cancel && cancel->load()) return std::string("cancelled");
    const std::int64_t c1 = std::min<std::int64_t>(total, c0 + static_cast<std::int64_t>(kChunk));
    const std::size_t n = static_cast<std::size_t>(c1 - c0);
    for (; next < work.size() && work[next].span.at < c1; ++next) {
      const Work& w = work[next];
      const MixVoice& v = *w.voice;
      auto reader = StretchReader::open(v.path, w.span.from, w.span.len, piece_shaping(*w.piece, v.keep_pitch, false, v.effects, v.pan),
                                        piece_shaping(*w.piece, v.keep_pitch, true, v.effects, v.pan),
                                        w.piece->rate < 0);
      if (!reader) return cannot(v, reader.error());
      Sounding s{.work = &w, .reader = std::move(*reader), .done = 0, .ended = false, .flat = false, .gain = 1,
                 .walk = GainWalk(v.gain)};
      s.flat = s.walk.flat(w.piece->start, w.piece->end);
      s.gain = gain_at(v.gain, w.piece->start);
      sounding.push_back(std::move(s));
    }
    // A new buffer each time: the limiter may still hold the last one.
    av_frame_unref(sum.get());
    sum->format = AV_SAMPLE_FMT_FLTP;
    sum->sample_rate = static_cast<int>(kMixSampleRate);
    av_channel_layout_copy(&sum->ch_layout, &stereo);
    sum->nb_samples = static_cast<int>(n);
    if (av_frame_get_buffer(sum.get(), 0) < 0) return std::string("out of memory");
    float* mix_l = reinterpret_cast<float*>(sum->extended_data[0]);
    float* mix_r = reinterpret_cast<float*>(sum->extended_data[1]);
    std::fill(mix_l, mix_l + n, 0.0f);
    std::fill(mix_r, mix_r + n, 0.0f);
    for (Sounding& s : sounding) {
      const PieceSpan& sp = s.work->span;
      const std::int64_t a = std::max(c0, sp.at + s.done), b = std::min(c1, sp.at + sp.samples);
      if (b <= a) continue;
      const std::size_t k = static_cast<std::size_t>(b - a);
      std::size_t have = 0;
      if (!s.ended) {
        auto r = s.reader->read(left.data(), right.data(), k);
        if (!r) return cannot(*s.work->voice, r.error() + ": " + s.work->voice->path);
        have = *r;
        s.ended = have < k;
      }
      float* dl = mix_l + (a - c0);
      float* dr = mix_r + (a - c0);
      if (s.flat) {
        const float g = static_cast<float>(s.gain);
        for (std::size_t i = 0; i < have; ++i) {
          dl[i] += left[i] * g;
          dr[i] += right[i] * g;
        }
      } else {
        const double t0 = static_cast<double>(s.work->piece->start) + static_cast<double>(s.done) * kTicksPerSample;
        for (std::size_t i = 0; i < have; ++i) {
          const float g = static_cast<float>(s.walk.at(t0 + static_cast<double>(i) * kTicksPerSample));
          dl[i] += left[i] * g;
          dr[i] += right[i] * g;
        }
      }
      s.done += static_cast<std::int64_t>(k);
    }
    std::erase_if(sounding, [&](const Sounding& s) { return s.work->span.at + s.work->span.samples <= c1; });
    sum->pts = c0;
    if (int e = (*tail)->push(sum.get()); e < 0) return "the limiter failed: " + audio_decode::av_text(e);
    if (auto e = drain(**tail, got.get(), out, total, tail_ended)) return e;
  }
  if (int e = (*tail)->push(nullptr); e < 0) return "the limiter failed: " + audio_decode::av_text(e);
  if (auto e = drain(**tail, got.get(), out, total, tail_ended)) return e;
  // Whatever the limiter held back still makes the scene's length.
  if (out.written() < total) {
    std::fill(left.begin(), left.end(), 0.0f);
    while (out.written() < total) {
      const std::size_t k = static_cast<std::size_t>(std::min<std::int64_t>(total - out.written(), kChunk));
      if (auto e = out.write(left.data(), left.data(), k)) return e;
    }
  }
  return out.finish();
}

}  // namespace audio_mix
