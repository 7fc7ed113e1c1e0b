#include "stretch_reader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "audio-mix/mix_graph.h"
#include "base/regular_file.h"
#include "audio-decode/av_handles.h"

namespace audio_mix {

namespace {
// Decoding starts this much before the stretch, so a codec that needs the frame before (the
// overlap of transform codecs) has it; the extra samples are dropped.
constexpr double kPreRoll = 0.05;
}  // namespace

json::Result<std::unique_ptr<StretchReader>> StretchReader::open(const std::string& path, double from, double len,
                                                                   const std::string& shaping_stereo,
                                                                   const std::string& shaping_mono, bool whole) {
  std::unique_ptr<StretchReader> r(new StretchReader);
  r->whole_ = whole;
  if (!r->decoded_ || !r->out_) return json::Error{"out of memory"};
  if (auto problem = base::regular_file_problem(path); !problem.empty()) return json::Error{problem + ": " + path};
  if (int e = audio_decode::open_file_input(&r->format_, path); e < 0)
    return json::Error{audio_decode::av_text(e) + ": " + path};
  if (int e = avformat_find_stream_info(r->format_, nullptr); e < 0)
    return json::Error{"cannot read stream info: " + path};
  const AVCodec* codec = nullptr;
  r->stream_ = av_find_best_stream(r->format_, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
  if (r->stream_ < 0 || !codec) return json::Error{"no sound in " + path};
  AVStream* st = r->format_->streams[r->stream_];
  for (unsigned i = 0; i < r->format_->nb_streams; ++i)
    if (static_cast<int>(i) != r->stream_) r->format_->streams[i]->discard = AVDISCARD_ALL;
  r->codec_ = avcodec_alloc_context3(codec);
  if (!r->codec_) return json::Error{"out of memory"};
  if (int e = avcodec_parameters_to_context(r->codec_, st->codecpar); e < 0)
    return json::Error{audio_decode::av_text(e) + ": " + path};
  r->codec_->pkt_timebase = st->time_base;
  r->codec_->thread_count = 1;
  if (int e = avcodec_open2(r->codec_, codec, nullptr); e < 0) return json::Error{audio_decode::av_text(e) + ": " + path};
  r->rate_ = r->codec_->sample_rate;
  if (r->rate_ <= 0) return json::Error{"no sample rate in " + path};
  r->packet_ = av_packet_alloc();
  if (!r->packet_) return json::Error{"out of memory"};
  // Times count from the file's start, as the ffmpeg program's -ss does: a sound that starts
  // after its picture (or after an edit list's empty edit) keeps that lead.
  const std::int64_t start_us = r->format_->start_time == AV_NOPTS_VALUE ? 0 : r->format_->start_time;
  r->start_pts_ = r->format_->start_time != AV_NOPTS_VALUE ? av_rescale_q(start_us, AV_TIME_BASE_Q, st->time_base)
                  : st->start_time != AV_NOPTS_VALUE       ? st->start_time
                                                           : 0;
  r->first_ = std::llround(from * r->rate_);
  r->count_ = std::llround(len * r->rate_);
  const double seek_to = from - kPreRoll;
  if (seek_to > 0) {
    const std::int64_t ts = start_us + static_cast<std::int64_t>(seek_to * AV_TIME_BASE);
    // A file that cannot seek is read from its start: slower, the same sound.
    if (avformat_seek_file(r->format_, -1, INT64_MIN, ts, ts, 0) >= 0) r->next_ = -1;
  }
  const int channels = r->codec_->ch_layout.nb_channels;
  auto chain = FilterChain::make(r->rate_, r->codec_->sample_fmt, r->codec_->ch_layout,
                                 down_mix_filters(channels) + (channels == 1 ? shaping_mono : shaping_stereo));
  if (!chain) return json::Error{chain.error()};
  r->chain_ = std::move(*chain);
  return r;
}

StretchReader::~StretchReader() {
  av_packet_free(&packet_);
  avcodec_free_context(&codec_);
  avformat_close_input(&format_);
}

// Hands the part of a decoded frame that lies in the stretch to the chain; ends the chain's
// input once the stretch is complete. 0, or an FFmpeg error.
int StretchReader::send(AVFrame* f) {
  std::int64_t at = next_;
  const std::int64_t pts = f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
  if (pts != AV_NOPTS_VALUE)
    at = av_rescale_q(pts - start_pts_, format_->streams[stream_]->time_base, AVRational{1, rate_});
  else if (at < 0)
    return AVERROR_INVALIDDATA;  // after a seek the place must come from the stream
  next_ = at + f->nb_samples;
  const std::int64_t a = std::max(at, first_), b = std::min(at + f->nb_samples, first_ + count_);
  if (b > a && pushed_until_ < 0 && a > first_) {
    // The sound begins inside the stretch: silence until it does.
    if (int e = push_silence(0, a - first_); e < 0) return e;
  }
  if (b > a) {
    pushed_until_ = b - first_;
    FramePtr part(av_frame_alloc());
    if (!part) return AVERROR(ENOMEM);
    part->format = f->format;
    part->sample_rate = f->sample_rate;
    if (f->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
      av_channel_layout_default(&part->ch_layout, f->ch_layout.nb_channels);
    else if (int e = av_channel_layout_copy(&part->ch_layout, &f->ch_layout); e < 0)
      return e;
    part->nb_samples = static_cast<int>(b - a);
    if (int e = av_frame_get_buffer(part.get(), 0); e < 0) return e;
    av_samples_copy(part->extended_data, f->extended_data, 0, static_cast<int>(a - at), part->nb_samples,
                    f->ch_layout.nb_channels, static_cast<AVSampleFormat>(f->format));
    part->pts = a - first_;
    if (int e = chain_->push(part.get()); e < 0) return e;
  }
  if (at + f->nb_samples >= first_ + count_ && !sent_end_) {
    sent_end_ = true;
    return chain_->push(nullptr);
  }
  return 0;
}

int StretchReader::push_silence(std::int64_t from, std::int64_t samples) {
  for (std::int64_t done = 0; done < samples;) {
    FramePtr quiet(av_frame_alloc());
    if (!quiet) return AVERROR(ENOMEM);
    quiet->format = codec_->sample_fmt;
    quiet->sample_rate = rate_;
    if (codec_->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
      av_channel_layout_default(&quiet->ch_layout, codec_->ch_layout.nb_channels);
    else if (int e = av_channel_layout_copy(&quiet->ch_layout, &codec_->ch_layout); e < 0)
      return e;
    quiet->nb_samples = static_cast<int>(std::min<std::int64_t>(samples - done, 8192));
    if (int e = av_frame_get_buffer(quiet.get(), 0); e < 0) return e;
    av_samples_set_silence(quiet->extended_data, 0, quiet->nb_samples, codec_->ch_layout.nb_channels,
                           codec_->sample_fmt);
    quiet->pts = from + done;
    if (int e = chain_->push(quiet.get()); e < 0) return e;
    done += quiet->nb_samples;
  }
  return 0;
}

json::Result<bool> StretchReader::feed() {
  for (;;) {
    int got = chain_->pull(out_.get());
    if (got == 0) {
      out_pos_ = 0;
      return true;
    }
    if (got == AVERROR_EOF) {
      chain_ended_ = true;
      return false;
    }
    if (got != AVERROR(EAGAIN)) return json::Error{audio_decode::av_text(got)};
    if (sent_end_) return json::Error{"the sound filters stalled"};
    // The decoder's frames first, then the next packet.
    int r = avcodec_receive_frame(codec_, decoded_.get());
    if (r == 0) {
      const int e = send(decoded_.get());
      av_frame_unref(decoded_.get());
      if (e < 0) return json::Error{audio_decode::av_text(e)};
      continue;
    }
    if (r == AVERROR_EOF) {
      // The file ended before the stretch did: what there was is all, unless the stretch is
      // read whole (then silence to its end, as the picture goes on).
      if (whole_) {
        const std::int64_t from = std::max<std::int64_t>(pushed_until_, 0);
        if (int e = push_silence(from, count_ - from); e < 0) return json::Error{audio_decode::av_text(e)};
      }
      sent_end_ = true;
      if (int e = chain_->push(nullptr); e < 0) return json::Error{audio_decode::av_text(e)};
      continue;
    }
    if (r != AVERROR(EAGAIN)) return json::Error{audio_decode::av_text(r)};
    if (decoder_flushed_) return json::Error{"the decoder stalled"};
    r = av_read_frame(format_, packet_);
    if (r == AVERROR_EOF) {
      decoder_flushed_ = true;
      avcodec_send_packet(codec_, nullptr);
      continue;
    }
    if (r < 0) return json::Error{audio_decode::av_text(r)};
    if (packet_->stream_index == stream_) {
      const int e = avcodec_send_packet(codec_, packet_);
      // A damaged packet is skipped, as the ffmpeg program does.
      if (e < 0 && e != AVERROR_INVALIDDATA && e != AVERROR(EAGAIN)) {
        av_packet_unref(packet_);
        return json::Error{audio_decode::av_text(e)};
      }
    }
    av_packet_unref(packet_);
  }
}

json::Result<std::size_t> StretchReader::read(float* left, float* right, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    if (out_pos_ >= out_->nb_samples) {
      av_frame_unref(out_.get());
      out_pos_ = 0;
      if (chain_ended_) break;
      auto more = feed();
      if (!more) return json::Error{more.error()};
      if (!*more) break;
    }
    const std::size_t k = std::min<std::size_t>(n - done, static_cast<std::size_t>(out_->nb_samples - out_pos_));
    std::memcpy(left + done, reinterpret_cast<const float*>(out_->extended_data[0]) + out_pos_, k * sizeof(float));
    std::memcpy(right + done, reinterpret_cast<const float*>(out_->extended_data[1]) + out_pos_, k * sizeof(float));
    out_pos_ += static_cast<int>(k);
    done += k;
  }
  return done;
}

}  // namespace audio_mix
