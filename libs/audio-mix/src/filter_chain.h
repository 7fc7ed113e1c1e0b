#pragma once
// A chain of FFmpeg's audio filters run in process: frames go in at one end, 48 kHz stereo
// float frames come out of the other. The chain's text is the same the ffmpeg program would
// run, so both roads shape the sound alike.

#include <memory>
#include <string>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

#include "json/value.h"

struct AVFilterGraph;
struct AVFilterContext;

namespace audio_mix {

struct FrameFree {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;

class FilterChain {
 public:
  // Frames of `format` and `layout` at `rate` (their time stamps in samples) through `filters`;
  // what comes out is always planar float stereo at 48 kHz.
  static json::Result<std::unique_ptr<FilterChain>> make(int rate, AVSampleFormat format,
                                                           const AVChannelLayout& layout, const std::string& filters);
  ~FilterChain();
  FilterChain(const FilterChain&) = delete;
  FilterChain& operator=(const FilterChain&) = delete;

  // A frame in (the chain takes a reference of its own), or the end with nullptr. 0 or an
  // FFmpeg error.
  int push(AVFrame* frame);
  // The next frame out into `frame`: 0, AVERROR(EAGAIN) when the chain wants more, AVERROR_EOF
  // after the end.
  int pull(AVFrame* frame);

 private:
  FilterChain() = default;
  AVFilterGraph* graph_ = nullptr;
  AVFilterContext* source_ = nullptr;
  AVFilterContext* sink_ = nullptr;
};

}  // namespace audio_mix
