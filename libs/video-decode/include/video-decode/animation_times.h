#pragma once
// Animations (an animated GIF, an APNG) are timed by their frames' own durations, not by a frame
// rate: a GIF's frames each have their own delay, and the rate ffprobe guesses for a short APNG
// can be anything (100000 frames a second for two frames of half a second). The frame shown at a
// time is the last one whose presentation time is not after it, the last frame holds beyond the
// end, and one pass lasts until the last frame's end.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace video_decode {

struct AnimationTimes {
  // Each frame's timestamp as the demuxer gives it (in the stream's time base), in order.
  std::vector<std::int64_t> pts;
  // The same, in microseconds from the first frame.
  std::vector<std::int64_t> starts;
  // Microseconds of one pass: the end of the last frame.
  std::int64_t length = 0;
};

// The frame times of a GIF or APNG file as FFmpeg's demuxer reads them (no frame is decoded);
// none for any other file, a still picture or a file that cannot be read.
std::shared_ptr<const AnimationTimes> read_animation_times(const std::string& path);

// The frame shown at `seconds`: the last whose start is not after it (the first before it).
std::int64_t animation_frame_at(const AnimationTimes& times, double seconds);

// read_animation_times kept per file version (the decoder pool's and frame cache's key).
std::shared_ptr<const AnimationTimes> animation_times(const std::string& path);

}  // namespace video_decode
