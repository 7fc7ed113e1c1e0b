/*
 * Answers which source tick a clip shows at a local tick, and how fast the source moves there.
 * Each query builds a Profile from the clip's retime, finds the offset into the played span, then
 * applies looping, direction, trims and the media's end in shown_at. source_time_at and
 * source_rate_at both read that one result, so position and speed agree.
 */
#include "retime/source_time.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "sampled_speeds.h"

namespace retime {
namespace {

using Ticks = std::int64_t;
constexpr Ticks kMax = std::numeric_limits<Ticks>::max();
constexpr Ticks kMin = std::numeric_limits<Ticks>::min();

Ticks add_sat(Ticks a, Ticks b) {
  Ticks r = 0;
  // Addition overflows only when both signs match, so the sign of b tells which limit was passed.
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? kMax : kMin;
  return r;
}

Ticks sub_sat(Ticks a, Ticks b) {
  Ticks r = 0;
  if (__builtin_sub_overflow(a, b, &r)) return b < 0 ? kMax : kMin;
  return r;
}

std::optional<Retime> effective_retime(const ClipTime& c) {
  // A stored retime wins outright over the speed tag, even at rate 1; the two are not multiplied.
  if (c.retime) return c.retime;
  if (c.tag_speed) {
    Retime r;
    r.rate = *c.tag_speed;  // effective_rate makes NaN and out-of-range values safe
    return r;
  }
  return std::nullopt;
}

// Where local time stands in the span: the offset into it and the speed there.
struct Position {
  double offset = 0;  // source ticks from the span's start, 0 <= offset <= span
  double speed = 1;   // d(offset)/d(local)
};

struct Profile {
  detail::Sampled sampled;
  double span = 0;      // source ticks the duration plays
  double timeline = 0;  // the sampled duration of that span (equal to the duration but for bisection error)

  Position at(double local, double duration) const {
    if (sampled.shape == detail::Shape::Constant)
      return {std::max(local * sampled.rate, 0.0), sampled.rate};
    // Local time scaled so that the clip's end meets the span's end exactly.
    const double scale = duration > 0 ? timeline / duration : 1.0;
    const double l = std::max(local, 0.0) * scale;
    const double n = static_cast<double>(sampled.den.size());
    const double w = span / n;
    double cum = 0;
    // Walks the bins until one contains l. With two bins of 50 source ticks at speeds 1 and 2,
    // they last 50 and 25 ticks, so l = 60 gives 50 + 10 * 2 = 70. The last bin takes whatever
    // time rounding leaves over.
    for (std::size_t i = 0; i < sampled.den.size(); ++i) {
      const double v = sampled.den[i];
      const double d = w / v;
      if (l < cum + d || i + 1 == sampled.den.size()) {
        const double o = static_cast<double>(i) * w + std::min(l - cum, d) * v;
        return {std::clamp(o, 0.0, span), v * scale};
      }
      cum += d;
    }
    return {span, 0};
  }
};

Profile profile_of(const ClipTime& c) {
  Profile p;
  p.sampled = detail::sample(effective_retime(c));
  const double d = static_cast<double>(c.duration);
  if (p.sampled.shape == detail::Shape::Constant) {
    p.span = std::max(d * p.sampled.rate, 0.0);
  } else {
    p.span = detail::sampled_span(p.sampled, d);
    p.timeline = detail::sampled_duration(p.sampled, p.span);
    if (!(p.timeline > 0) || !std::isfinite(p.timeline)) p.timeline = d;
  }
  return p;
}

struct Shown {
  Ticks source = 0;
  double rate = 0;
};

std::optional<Shown> shown_at(const ClipTime& c, Ticks local) {
  if (local < 0 || local >= c.duration) return std::nullopt;
  const Ticks frame = std::max<Ticks>(c.frame_ticks, 1);
  std::optional<Ticks> last;  // the start of the media's last frame
  if (c.media_duration) last = std::max<Ticks>(sub_sat(*c.media_duration, frame), 0);
  auto held = [&](Ticks s, double rate) {
    Shown out{std::max<Ticks>(s, 0), rate};
    // Past the media's last frame the picture stands still, so the rate becomes 0 as well.
    if (last && out.source > *last) out = {*last, 0.0};
    return out;
  };
  if (c.freeze_at) return held(*c.freeze_at, 0.0);

  const Profile p = profile_of(c);
  const Position pos = p.at(static_cast<double>(local), static_cast<double>(c.duration));
  Ticks offset = round_ticks(pos.offset);
  Ticks length = round_ticks(p.span);
  const Ticks start = c.reversed ? c.trim_end : c.trim_start;
  const Ticks end_trim = c.reversed ? c.trim_start : c.trim_end;
  if (c.loop && c.media_duration) {
    // One period is the media without its trims: 1,500,000 less 300,000 and 200,000 leaves
    // 1,000,000, so offset 1,200,000 wraps to 200,000. A period of zero or less leaves the clip
    // unlooped.
    const Ticks period = sub_sat(sub_sat(*c.media_duration, end_trim), start);
    if (period > 0) {
      offset %= period;
      length = period;
    }
  }
  if (!c.reversed) return held(add_sat(start, offset), pos.speed);
  // Reversed play starts one frame before the end: length 1,000,000 and frame 40,000 give 960,000
  // at offset 0. Offsets beyond 960,000 hold the first frame, though the reported rate stays
  // negative.
  const Ticks back = sub_sat(sub_sat(length, frame), offset);
  return held(add_sat(start, std::max<Ticks>(back, 0)), -pos.speed);
}

}  // namespace

std::optional<std::int64_t> source_time_at(const ClipTime& clip, std::int64_t local) {
  auto s = shown_at(clip, local);
  if (!s) return std::nullopt;
  return s->source;
}

double source_rate_at(const ClipTime& clip, std::int64_t local) {
  auto s = shown_at(clip, local);
  return s ? s->rate : 0.0;
}

double base_rate(const ClipTime& clip) {
  const auto r = effective_retime(clip);
  return effective_rate(r ? r->rate : 1.0);
}

std::int64_t played_span(const ClipTime& clip) { return round_ticks(profile_of(clip).span); }

}  // namespace retime
