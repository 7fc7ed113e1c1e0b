#include "audio-mix/sound_pieces.h"

#include <algorithm>
#include <cmath>

#include "audio-mix/mix_graph.h"

namespace audio_mix {

namespace {
// A drift of the source from the piece's straight line larger than this starts a new piece.
constexpr double kMaxDrift = 2'000;
constexpr double kRateTolerance = 0.005;
// While the speed keeps moving (a curve, a ramp), pieces are this long: a time-stretch needs a
// few tens of milliseconds to sound at all.
constexpr std::int64_t kMinPiece = 250'000;

std::int64_t add_sat(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? INT64_MAX : INT64_MIN;
  return r;
}
}  // namespace

std::vector<MixPiece> sound_pieces(const retime::ClipTime& clip, std::int64_t start) {
  std::vector<MixPiece> out;
  if (clip.duration <= 0) return out;
  const std::int64_t step = std::clamp<std::int64_t>(clip.duration / 10, 1, kPieceStep);
  bool open = false;
  MixPiece cur;
  double first_rate = 0;                  // the speed the piece began with
  double last_src = 0, last_rate = 0;     // the last step's source time and speed
  std::int64_t last_at = 0;
  // A piece plays its exact source stretch: its speed is the mean over it, so it ends where
  // the source time function says, however the speed moved inside it.
  auto close = [&] {
    if (open && cur.end > cur.start) {
      const double end_src = last_src + last_rate * static_cast<double>(cur.end - last_at);
      const double mean = (end_src - cur.source_start) / static_cast<double>(cur.end - cur.start);
      if (std::isfinite(mean) && mean != 0 && (mean < 0) == (first_rate < 0)) cur.rate = mean;
      out.push_back(cur);
    }
    open = false;
  };
  for (std::int64_t local = 0; local < clip.duration; local += std::min(step, clip.duration - local)) {
    const std::int64_t next = std::min(add_sat(local, step), clip.duration);
    const std::optional<std::int64_t> s = retime::source_time_at(clip, local);
    const double rate = retime::source_rate_at(clip, local);
    const bool sounds = s && std::isfinite(rate) && rate != 0 &&
                        !(clip.media_duration && *s >= *clip.media_duration);
    if (!sounds) {
      close();
      continue;
    }
    const std::int64_t at = add_sat(start, local);
    const double src = static_cast<double>(*s);
    bool extend = false;
    if (open && cur.end == at && (rate < 0) == (first_rate < 0)) {
      const double predicted = last_src + last_rate * static_cast<double>(at - last_at);
      const bool continuous = std::fabs(src - predicted) <= kMaxDrift;
      const bool same_speed = std::fabs(rate - first_rate) <= kRateTolerance * std::fabs(first_rate);
      const bool short_yet = at - cur.start < kMinPiece;
      const double span = std::fabs(src - cur.source_start);
      extend = continuous && (same_speed || short_yet) && !(first_rate < 0 && span >= kMaxReversedSpan);
    }
    if (!extend) {
      close();
      cur = MixPiece{at, at, src, rate};
      first_rate = rate;
      open = true;
    }
    last_src = src, last_rate = rate, last_at = at;
    cur.end = add_sat(start, next);
  }
  close();
  return out;
}

}  // namespace audio_mix
