#include "retime/source_pieces.h"

#include <algorithm>
#include <cmath>

namespace retime {
namespace {

using Ticks = std::int64_t;

struct Reader {
  const ClipTime& clip;
  std::vector<SourcePiece> out;

  // The source at `from` and where the stretch up to `to` arrives (the source at `to`, or at the
  // clip's end one tick on as the last tick moved), with the speeds at both ends.
  struct Step {
    Ticks from = 0, to = 0;
    double rate_from = 0, rate_to = 0;
  };
  Step step(Ticks a, Ticks b) const {
    Step s;
    s.from = source_time_at(clip, a).value_or(0);
    s.rate_from = source_rate_at(clip, a);
    s.rate_to = source_rate_at(clip, b - 1);
    if (b < clip.duration)
      s.to = source_time_at(clip, b).value_or(0);
    else
      s.to = 2 * source_time_at(clip, b - 1).value_or(0) - source_time_at(clip, b - 2).value_or(0);
    return s;
  }

  // The stretch moves as the clip plays there: in the direction of its speed, as far as a speed
  // between those of its two ends carries it (a curve's speed is constant over stretches of its
  // span, so a step across a change moves between the two). A stretch that does not is halved,
  // so a loop's new start and the frame a clip stops on each fall between two steps.
  bool plays_through(const Step& s, Ticks a, Ticks b) const {
    if ((s.rate_from == 0) != (s.rate_to == 0)) return false;
    if ((s.rate_from < 0) != (s.rate_to < 0)) return false;
    const double moved = static_cast<double>(s.to) - static_cast<double>(s.from);
    if (s.rate_from == 0) return moved == 0;
    // Standing still where the model holds a reversed clip's first frame; a loop that comes round
    // to the same moment moves in between, looked at where whole periods rarely end.
    if (moved == 0) {
      for (double at : {0.5, 0.381966, 0.854102}) {
        const Ticks l = a + static_cast<Ticks>(static_cast<double>(b - a) * at);
        if (source_time_at(clip, l).value_or(0) != s.from) return false;
      }
      return true;
    }
    if ((moved < 0) != (s.rate_from < 0)) return false;
    const double slowest = std::min(std::fabs(s.rate_from), std::fabs(s.rate_to));
    const double fastest = std::max(std::fabs(s.rate_from), std::fabs(s.rate_to));
    const double slack = 2;  // ticks of rounding
    const double length = static_cast<double>(b - a);
    return std::fabs(moved) <= fastest * length * (1 + 1e-3) + slack &&
           std::fabs(moved) >= slowest * length * (1 - 1e-3) - slack;
  }

  void add(Ticks a, Ticks b, const Step& s) {
    // A held frame plays nothing; a single tick is where a loop starts again or the clip stops.
    if (s.rate_from == 0 || s.from == s.to || b - a <= 1 || out.size() >= kMaxSourcePieces) return;
    if (!out.empty()) {
      SourcePiece& last = out.back();
      // On one line, to the tick: it starts where the last one arrived and ends where the last
      // one's line leads.
      const double slope = static_cast<double>(last.source_to - last.source_from) /
                           static_cast<double>(last.local_to - last.local_from);
      const double led = static_cast<double>(last.source_from) + slope * static_cast<double>(b - last.local_from);
      if (last.local_to == a && std::llabs(last.source_to - s.from) <= 2 &&
          std::fabs(led - static_cast<double>(s.to)) <= 2) {
        last.local_to = b;
        last.source_to = s.to;
        return;
      }
    }
    out.push_back({a, b, s.from, s.to});
  }

  void read(Ticks a, Ticks b) {
    if (out.size() >= kMaxSourcePieces) return;
    const Step s = step(a, b);
    if (b - a <= 1 || plays_through(s, a, b)) {
      add(a, b, s);
      return;
    }
    const Ticks mid = a + (b - a) / 2;
    read(a, mid);
    read(mid, b);
  }
};

}  // namespace

std::vector<SourcePiece> source_pieces(const ClipTime& clip, int steps) {
  if (clip.duration <= 0) return {};
  const Ticks n = std::max<Ticks>(std::min<Ticks>(std::clamp(steps, 1, kMaxSourceSteps), clip.duration / 2), 1);
  Reader r{clip, {}};
  auto at = [&](Ticks k) {
    return static_cast<Ticks>(static_cast<__int128>(clip.duration) * k / n);
  };
  for (Ticks k = 0; k < n; ++k) r.read(at(k), at(k + 1));
  return std::move(r.out);
}

}  // namespace retime
