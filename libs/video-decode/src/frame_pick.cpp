#include "video-decode/frame_pick.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "video-decode/frames.h"

namespace video_decode {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

std::int64_t saturate(__int128 v) {
  if (v > kMax) return kMax;
  if (v < kMin) return kMin;
  return static_cast<std::int64_t>(v);
}

}  // namespace

std::int64_t frame_start_micros(std::int64_t n, double fps) {
  // The digits of the six-decimal text, dot left out: the text is what ffmpeg was given, and
  // its rounding is the one that decides which frame a time shows.
  const std::string text = seek_text(n, fps);
  __int128 v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') continue;
    v = v * 10 + (c - '0');
    if (v > kMax) return kMax;
  }
  return static_cast<std::int64_t>(v);
}

namespace {
// Microseconds in units of num/den seconds, to the nearest, halves away from zero (av_rescale_q's
// rounding).
std::int64_t micros_to_units(__int128 micros, int num, int den) {
  if (num <= 0 || den <= 0) return saturate(micros);
  const __int128 c = static_cast<__int128>(num) * 1000000;
  const __int128 a = micros < 0 ? -micros : micros;
  const __int128 q = (a * den + c / 2) / c;
  return saturate(micros < 0 ? -q : q);
}
}  // namespace

std::int64_t frame_threshold(std::int64_t n, double fps, std::int64_t start_micros, int num, int den) {
  return micros_to_units(static_cast<__int128>(start_micros) + frame_start_micros(n, fps), num, den);
}

std::int64_t frame_limit(std::int64_t n, double fps, std::int64_t start_micros, int num, int den) {
  const double half = fps > 0 && std::isfinite(fps) ? 500000.0 / fps : 0.0;
  const auto half_micros = static_cast<std::int64_t>(std::min(std::round(half), 9.0e18));
  return micros_to_units(static_cast<__int128>(start_micros) + frame_start_micros(n, fps) + half_micros, num, den);
}

ReadPlan plan_read(const DecoderPlace& at, std::int64_t limit, std::optional<std::int64_t> keyframe,
                   ForwardReach reach) {
  const auto& kept = at.kept;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (kept[i] < limit) continue;
    // The frame before the first one past the limit is the one shown. When that frame is no
    // longer kept, or a seek landed past the limit, only a seek further back finds it; the
    // file's own first frame shows for every time before it.
    if (i > 0) return {ReadStep::Take, i - 1, true};
    const bool first_of_file = !at.before && at.at_start;
    return {first_of_file ? ReadStep::Take : ReadStep::Seek, 0, true};
  }
  if (kept.empty()) {
    if (at.ended) return {at.at_start ? ReadStep::End : ReadStep::Seek};
    return {at.at_start ? ReadStep::Decode : ReadStep::Seek};
  }
  // Every kept frame lies before the limit: the last of them, once no frame follows.
  if (at.ended) return {ReadStep::Take, kept.size() - 1, true, true};
  const std::int64_t last = kept.back();
  const bool far = keyframe ? static_cast<__int128>(*keyframe) - last > reach.to_keyframe
                            : static_cast<__int128>(limit) - last > reach.blind;
  return {far ? ReadStep::Jump : ReadStep::Decode};
}

std::int64_t seek_target(std::int64_t target, int attempt, std::int64_t first_step) {
  if (attempt <= 0) return target;
  const int doublings = std::min(attempt - 1, 62);
  const __int128 back = static_cast<__int128>(std::max<std::int64_t>(first_step, 1)) << doublings;
  return saturate(static_cast<__int128>(target) - back);
}

namespace {
// The counterclockwise angle av_display_rotation_get reads from a matrix: its first column's
// direction, each row scaled to length 1.
double av_rotation_of(double a, double b, double c, double d) {
  const double s0 = std::hypot(a, c), s1 = std::hypot(b, d);
  if (!(s0 > 0) || !(s1 > 0)) return 0;
  return -std::atan2(b / s1, a / s0) * 180.0 / 3.14159265358979323846;
}
}  // namespace

int clockwise_turns(double display_rotation) {
  if (!std::isfinite(display_rotation)) return 0;
  double theta = -std::round(display_rotation);
  theta -= 360 * std::floor(theta / 360 + 0.9 / 360);
  for (int turns = 1; turns <= 3; ++turns)
    if (std::fabs(theta - 90.0 * turns) < 1.0) return turns;
  return 0;
}

std::optional<std::size_t> pick_video_stream(std::span<const StreamCandidate> streams) {
  std::optional<std::size_t> best;
  std::uint64_t best_score = 0;
  for (std::size_t i = 0; i < streams.size(); ++i) {
    const auto& s = streams[i];
    std::uint64_t score = static_cast<std::uint64_t>(s.width) * s.height + (s.is_default ? 5000000u : 0u);
    if (s.attached_picture) score = 1;
    if (score > best_score) best_score = score, best = i;
  }
  return best;
}

Orientation matrix_orientation(const std::int32_t m[9]) {
  const double det = double(m[0]) * m[4] - double(m[1]) * m[3];
  if (!(std::fabs(det) > 0)) return {};
  // Mirrored left to right first, the rest is a turn: the matrix with its first row negated.
  const bool mirror = det < 0;
  const double k = mirror ? -1.0 : 1.0;
  return {clockwise_turns(av_rotation_of(k * m[0], k * m[1], m[3], m[4])), mirror};
}

void orient_rgba(const std::uint8_t* in, std::uint32_t w, std::uint32_t h, Orientation how, std::uint8_t* out) {
  const int turns = ((how.turns % 4) + 4) % 4;
  const std::size_t px = std::size_t(w) * h;
  auto pixel = [](const std::uint8_t* p, std::size_t i) {
    std::uint32_t v;
    std::memcpy(&v, p + i * 4, 4);
    return v;
  };
  auto put = [](std::uint8_t* p, std::size_t i, std::uint32_t v) { std::memcpy(p + i * 4, &v, 4); };
  if (turns == 0 && !how.mirror) {
    std::memcpy(out, in, px * 4);
    return;
  }
  if (turns == 2 && !how.mirror) {
    for (std::size_t i = 0; i < px; ++i) put(out, px - 1 - i, pixel(in, i));
    return;
  }
  if (turns % 2 == 0) {
    // A mirror alone reverses each row; with half a turn it reverses the order of the rows.
    const std::size_t row = std::size_t(w) * 4;
    for (std::uint32_t y = 0; y < h; ++y) {
      if (turns == 2) {
        std::memcpy(out + std::size_t(h - 1 - y) * row, in + std::size_t(y) * row, row);
        continue;
      }
      for (std::uint32_t x = 0; x < w; ++x) put(out, std::size_t(y) * w + (w - 1 - x), pixel(in, std::size_t(y) * w + x));
    }
    return;
  }
  // A quarter turn reads rows and writes columns: done in tiles, so that both stay in the cache.
  constexpr std::uint32_t kTile = 32;
  for (std::uint32_t y0 = 0; y0 < h; y0 += kTile) {
    for (std::uint32_t x0 = 0; x0 < w; x0 += kTile) {
      const std::uint32_t y1 = std::min(h, y0 + kTile), x1 = std::min(w, x0 + kTile);
      for (std::uint32_t y = y0; y < y1; ++y) {
        for (std::uint32_t x = x0; x < x1; ++x) {
          // Where the pixel stands once mirrored, then turned: the turned picture is h wide and
          // w high.
          const std::uint32_t mx = how.mirror ? w - 1 - x : x;
          const std::size_t to = turns == 1 ? std::size_t(mx) * h + (h - 1 - y) : std::size_t(w - 1 - mx) * h + y;
          put(out, to, pixel(in, std::size_t(y) * w + x));
        }
      }
    }
  }
}

}  // namespace video_decode
