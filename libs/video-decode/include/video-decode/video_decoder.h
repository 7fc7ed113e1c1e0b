#pragma once
// One video file decoded in process with FFmpeg's libraries: the file stays open and the decoder
// keeps its place, so the next frame is one decode, a short jump forward decodes on, and any
// other frame is a seek to the keyframe before it and a decode forward from there. Frames come
// out as RGBA at the file's shown size (its display matrix applied whole, turn and mirror) or
// scaled into a box, in the colours ffmpeg's own conversion gives. Which frame an index shows is frame_pick.h's rule.
//
// One thread at a time uses a decoder; only cancel() may be called from another.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "json/value.h"
#include "video-decode/animation_times.h"
#include "video-decode/frames.h"

namespace video_decode {

// Decoding threads per file: frames decode in parallel within one file (frame threading), and
// the files of different layers each have their own.
int decode_threads();

class VideoDecoder {
 public:
  // Opens the file's video stream for frames of `info` (the probed facts) fitted into `fit`.
  // With `times` (an animation's), frame n is the animation's n-th frame instead of the frame at
  // n / fps. `threads` decode the file (0: decode_threads()). The error is the reason alone;
  // callers put it into their own text.
  static json::Result<std::unique_ptr<VideoDecoder>> open(const std::string& path, const VideoInfo& info,
                                                            FrameFit fit = {},
                                                            std::shared_ptr<const AnimationTimes> times = nullptr,
                                                            int threads = 0);
  ~VideoDecoder();
  VideoDecoder(const VideoDecoder&) = delete;
  VideoDecoder& operator=(const VideoDecoder&) = delete;

  // The size frames come out at.
  std::uint32_t width() const;
  std::uint32_t height() const;

  // Frame n by the index rule (an animation's: its n-th frame, the last held). A frame past the last one fails with stream_ended_text(n, ...,
  // "failed to fill whole buffer"), except at the file's very end (up to one frame past its
  // duration), which shows the last frame: that is where the next clip is cut in.
  json::Result<VideoFrame> frame_at(std::int64_t n);
  // Decodes on towards frame n and converts it, never seeking, so that frame_at(n) only hands it
  // over. Returns early once cancel() is called; does nothing when frame n lies behind.
  void prepare(std::int64_t n);
  void cancel();

  // The last frame index frame_at gave; -1 before the first.
  std::int64_t last_given() const;
  // How many times the decoder was repositioned (the opening not counted).
  std::uint64_t seeks() const;

 private:
  struct Impl;
  explicit VideoDecoder(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// "ffmpeg stream ended at frame {n} ({w}x{h}): {why}", the text every failure to deliver a frame
// has.
std::string stream_ended_text(std::int64_t n, std::uint32_t w, std::uint32_t h, const std::string& why);

}  // namespace video_decode
