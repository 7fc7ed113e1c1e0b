#pragma once
// Which source moment an element shows at a moment of its own: the one time model of the
// picture and the sound. Pure, in ticks, saturating, NaN-safe.
//
// The order, for a local time l with 0 <= l < duration:
//   1. frozen: the frozen source time for the whole clip (steps 2-5 do not apply);
//   2. the rate: retime.rate, else the speed tag, else 1 (clamped as effective_rate);
//   3. a named curve or a ramp: the sampled sums that give the clip its duration are inverted.
//      Their bins are stretches of constant speed, so the inverse is exact and the clip plays
//      the very span source_span_for_duration gives for its duration. The offset o into the
//      span grows from 0 at l = 0 to the span's length at l = duration;
//   4. looping (when the media duration is known): o wraps within the part of the media left
//      by the trims;
//   5. the span starts at trim_start, or when reversed at trim_end (reverseClip swaps a visual
//      element's trims, so the stored trim_end is where the played stretch begins); reversed,
//      the span is walked from its last frame back to its first;
//   6. never before 0, and with a known media duration never past the start of the last frame:
//      the last frame is held instead of asking the decoder beyond the end.

#include <cstdint>
#include <optional>

#include "retime/retime.h"

namespace retime {

struct ClipTime {
  std::int64_t duration = 0;  // the element's timeline duration
  std::int64_t trim_start = 0, trim_end = 0;
  std::optional<Retime> retime;   // curve / ramp / rate / maintain_pitch
  std::optional<double> tag_speed;  // used as the rate only when there is no retime record
  bool reversed = false, loop = false;
  std::optional<std::int64_t> freeze_at;       // source ticks shown for the whole clip
  std::optional<std::int64_t> media_duration;  // when known: loops wrap within it; times past the end hold the last frame
  // One source frame, when known. A reversed clip starts on the frame that begins one frame
  // before its span's end (one tick before it when unknown), and the held last frame is the
  // one that begins one frame before the media's end.
  std::int64_t frame_ticks = 0;
};

// The source time shown at element-local time `local`, or nullopt when the element shows
// nothing there (local < 0 or local >= duration).
std::optional<std::int64_t> source_time_at(const ClipTime& clip, std::int64_t local);

// The instantaneous d(source)/d(local) at `local` (negative when reversed, 0 when frozen, when
// the last frame is held and outside the clip): for resampling and pitch.
double source_rate_at(const ClipTime& clip, std::int64_t local);

// The rate of step 2, as effective_rate gives it: what a curve or a ramp multiplies.
double base_rate(const ClipTime& clip);

// The length of source (ticks) the clip's duration plays, before looping and the media's end.
std::int64_t played_span(const ClipTime& clip);

}  // namespace retime
