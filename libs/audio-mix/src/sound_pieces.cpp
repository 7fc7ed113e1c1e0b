#include "audio-mix/sound_pieces.h"

#include <algorithm>
#include <cmath>

#include "audio-mix/mix_graph.h"

namespace audio_mix {

namespace {
// A drift of the source from the piece's straight line larger than this starts a new piece.
constexpr double kMaxDrift = 2'000;
constexpr double kRateTolerance = 0.005;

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
  auto close = [&] {
    if (open && cur.end > cur.start) out.push_back(cur);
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
    if (open && cur.end == at && (rate < 0) == (cur.rate < 0) &&
        std::fabs(rate - cur.rate) <= kRateTolerance * std::fabs(cur.rate)) {
      const double predicted = cur.source_start + cur.rate * static_cast<double>(at - cur.start);
      const double span = std::fabs(cur.rate) * static_cast<double>(at - cur.start);
      extend = std::fabs(src - predicted) <= kMaxDrift && !(cur.rate < 0 && span >= kMaxReversedSpan);
    }
    if (!extend) {
      close();
      cur = MixPiece{at, at, src, rate};
      open = true;
    }
    cur.end = add_sat(start, next);
  }
  close();
  return out;
}

}  // namespace audio_mix
