#pragma once
// Which decoded frame a frame index shows, and what a decoder kept open must do next to reach
// it: take a frame it still holds, decode on, seek, or give up at the end of the file. No
// decoding happens here; the decoder acts on these answers.
//
// Frame n of a file stands for the time n / fps (written to six decimals) after the file's start,
// and shows the frame whose display interval holds that time: the last frame, in the order the
// decoder gives them, whose timestamp lies before the point halfway to frame n + 1 of the
// nominal rate; the file's first frame for a time before it. For a constant-rate file that is
// the frame whose timestamp is the time itself; for a variable-rate one a frame is held until
// the next one is due, as it is shown.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace video_decode {

// n / fps in whole microseconds, exactly as its six-decimal text reads (negative n counts as 0).
std::int64_t frame_start_micros(std::int64_t n, double fps);

// The first timestamp (in units of num/den seconds) that frame n may have: start_micros (the
// file's start) plus the frame's start, rounded to the nearest unit, halves away from zero.
std::int64_t frame_threshold(std::int64_t n, double fps, std::int64_t start_micros, int num, int den);

// The first timestamp past frame n's share of the time line: halfway from its time to frame
// n + 1's at the nominal rate, in the same units and rounding as frame_threshold.
std::int64_t frame_limit(std::int64_t n, double fps, std::int64_t start_micros, int num, int den);

// Where an open decoder stands.
struct DecoderPlace {
  // Timestamps of the decoded frames it keeps, oldest first, in the order they were decoded.
  std::span<const std::int64_t> kept;
  // The timestamp of the frame decoded just before the first kept one; none when the first
  // kept one is the first frame since the last seek.
  std::optional<std::int64_t> before;
  // The last seek (or the opening) went to the file's start: its first frame is the file's first.
  bool at_start = false;
  // No further frame comes without a seek.
  bool ended = false;
};

enum class ReadStep {
  Take,    // the kept frame `take` is the one
  Decode,  // decode the next frame and ask again
  Seek,    // the frame may lie behind the decoder: only a seek finds it
  Jump,    // decoding on gets there, a seek to the keyframe before it sooner
  End,     // the file holds no such frame
};
struct ReadPlan {
  ReadStep step = ReadStep::Decode;
  // With Take: the frame shown. With Seek when the first kept frame already lies at or after
  // the limit (`found`): that frame, for a decoder that has nowhere earlier left to look.
  std::size_t take = 0;
  bool found = false;
  // The frame taken is the file's last: the wanted time may lie past its end.
  bool last = false;
};

// How far ahead decoding on beats a seek, in timestamp units after the last decoded frame: up to
// `to_keyframe` to the last keyframe before the limit when the file's index names it (a seek
// skips only what lies before that keyframe, and costs the decoder's start again), else up to
// `blind` to the limit itself.
struct ForwardReach {
  std::int64_t to_keyframe = 0;
  std::int64_t blind = 0;
};

// The next step towards the last frame before `limit` (frame_limit); `keyframe` is the
// timestamp of the last keyframe before the limit when the file's index tells it.
ReadPlan plan_read(const DecoderPlace& at, std::int64_t limit, std::optional<std::int64_t> keyframe,
                   ForwardReach reach);

// Where the seeks for a frame go: first to `target` (the last unit before the limit), then ever
// further back, doubling the step from `first_step` each time, until the file's start. A demuxer
// may land after the wanted frame (an index that is sparse or missing); each attempt whose first
// frame is too late tries the next one.
std::int64_t seek_target(std::int64_t target, int attempt, std::int64_t first_step);

// The quarter turns a picture takes for its display rotation (counterclockwise degrees, as the
// display matrix gives them), as ffmpeg turns it: 0 to 3 turns clockwise. Angles that are not
// within a degree of a quarter turn are not turned.
int clockwise_turns(double display_rotation);

// How a picture is shown: mirrored left to right first when `mirror`, then turned clockwise by
// `turns` quarter turns. Every one of the eight ways a display matrix can show a picture upright
// is one of these.
struct Orientation {
  int turns = 0;
  bool mirror = false;
  friend bool operator==(const Orientation&, const Orientation&) = default;
};

// The whole display matrix (nine 16.16 and 2.30 numbers, as FFmpeg keeps it): its rotation, and a
// mirror where its determinant is negative (a front camera's recording, a flip an editor wrote).
// The rotation angle alone reads a mirror as half a turn.
Orientation matrix_orientation(const std::int32_t matrix[9]);

// The video stream ffmpeg would pick among a file's streams: the largest picture, a default
// stream counting more, an attached picture (cover art) counting least; the first on a tie.
struct StreamCandidate {
  std::uint32_t width = 0, height = 0;
  bool is_default = false;
  bool attached_picture = false;
};
std::optional<std::size_t> pick_video_stream(std::span<const StreamCandidate> streams);

// Shows an RGBA picture (w x h, rows without padding) as `how` says into `out`, which has room for
// the same number of pixels.
void orient_rgba(const std::uint8_t* in, std::uint32_t w, std::uint32_t h, Orientation how, std::uint8_t* out);

}  // namespace video_decode
