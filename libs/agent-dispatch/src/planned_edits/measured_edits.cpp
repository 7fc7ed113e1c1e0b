#include "agent-dispatch/measured_edits.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "retime/source_pieces.h"

namespace agent_dispatch {
namespace {

double smooth_step(double e0, double e1, double x) {
  const double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
  return t * t * (3 - 2 * t);
}
// The levels shader's weights of shadows, midtones and highlights at a luma.
std::array<double, 3> level_weights(double l) {
  const double s = 1 - smooth_step(0.0, 0.4, l);
  const double h = smooth_step(0.6, 1.0, l);
  return {s, 1 - s - h, h};
}

double det3(const std::array<std::array<double, 3>, 3>& m) {
  return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
         m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

double clamp1(double v) { return std::clamp(v, -1.0, 1.0); }

std::optional<double> finite_number(const json::Value& v) {
  if (!v.is_number()) return std::nullopt;
  const double d = v.get<double>();
  return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
}

}  // namespace

std::optional<FrameColor> read_frame_color(const json::Value& v) {
  if (!v.is_object() || !v.contains("black") || !v.contains("white") || !v.contains("meanLinear")) return std::nullopt;
  const auto& mean = v["meanLinear"];
  if (!mean.is_array() || mean.size() != 3) return std::nullopt;
  auto b = finite_number(v["black"]), w = finite_number(v["white"]);
  auto r = finite_number(mean[0]), g = finite_number(mean[1]), bl = finite_number(mean[2]);
  if (!b || !w || !r || !g || !bl) return std::nullopt;
  return FrameColor{*b, *w, *r, *g, *bl};
}

namespace {

// The levels row's shadows, midtones and highlights that move three lumas `at` to `want`: least
// squares with a faint pull toward zero, so the exact offsets where the weights allow them and
// the closest ones where a band carries no weight at any of the points (a range that never
// reaches the highlights, say). Beyond the row's reach the offsets are scaled down together,
// not each cut off: the three points then all move the same share of the way, none of them the
// wrong way.
std::array<double, 3> levels_offsets(const std::array<double, 3>& at, const std::array<double, 3>& want) {
  std::array<std::array<double, 3>, 3> m{};
  for (std::size_t i = 0; i < 3; ++i) m[i] = level_weights(at[i]);
  std::array<std::array<double, 3>, 3> normal{};
  std::array<double, 3> rhs{};
  for (std::size_t r = 0; r < 3; ++r) {
    for (std::size_t c = 0; c < 3; ++c) {
      for (std::size_t i = 0; i < 3; ++i) normal[r][c] += m[i][r] * m[i][c];
    }
    normal[r][r] += 1e-9;
    for (std::size_t i = 0; i < 3; ++i) rhs[r] += m[i][r] * (want[i] - at[i]);
  }
  std::array<double, 3> offsets{};
  const double d = det3(normal);
  for (std::size_t k = 0; k < 3; ++k) {
    auto mk = normal;
    for (std::size_t i = 0; i < 3; ++i) mk[i][k] = rhs[i];
    offsets[k] = det3(mk) / d;
  }
  const double peak = std::max({std::fabs(offsets[0]), std::fabs(offsets[1]), std::fabs(offsets[2])});
  const double k = peak > 1 ? 1 / peak : 1.0;
  for (double& o : offsets) o = clamp1(o * k);
  return offsets;
}

GradeRow levels_row(const std::array<double, 3>& offsets) {
  return GradeRow{"levels", {{"shadows", offsets[0]}, {"midtones", offsets[1]}, {"highlights", offsets[2]}}};
}

// The colour-temperature row's gains in linear light: red 0.8 u, green 0.8 k, blue
// 0.8 (2 - u)(2 - k), with u = 1 + temperature / 4 and k = 1 + tint / 10.
std::array<double, 3> temperature_gains(double temperature, double tint) {
  const double u = 1 + temperature / 4, k = 1 + tint / 10;
  return {0.8 * u, 0.8 * k, 0.8 * (2 - u) * (2 - k)};
}

double srgb_of(double linear) {
  const double c = std::max(0.0, linear);
  return c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
}
double linear_of(double srgb) {
  const double c = std::clamp(srgb, 0.0, 1.0);
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

}  // namespace

json::Result<GradeRow> auto_grade(std::string_view mode, const FrameColor& c) {
  if (mode == "auto_levels") {
    const double b = std::clamp(c.black, 0.0, 1.0), w = std::clamp(c.white, 0.0, 1.0);
    if (w - b < 0.02) return json::Error{"the frame is one flat tone, so it has no levels to set"};
    return levels_row(levels_offsets({b, (b + w) / 2, w}, {0.0, 0.5, 1.0}));
  }
  if (mode == "auto_white_balance") {
    const double r = c.mean_r, g = c.mean_g, bl = c.mean_b;
    if (!(r > 1e-4 && g > 1e-4 && bl > 1e-4)) return json::Error{"the frame is too dark to balance its white"};
    // The shader's gains in linear light: red 0.8 u, green 0.8 (1 + tint / 10), blue
    // 0.8 (2 - u)(1 - tint / 10), with u = 1 + temperature / 4. Equal outputs give a quadratic in
    // u whose smaller root is the one at u = 1 for a grey frame.
    const double qa = bl * r / g, qb = -(2 * bl * r / g + 2 * bl + r), qc = 4 * bl;
    const double disc = qb * qb - 4 * qa * qc;
    if (disc < 0) return json::Error{"the frame's colour cannot be balanced by temperature and tint"};
    const double u = (-qb - std::sqrt(disc)) / (2 * qa);
    const double temperature = 4 * (u - 1);
    const double tint = 10 * (r * u / g - 1);
    return GradeRow{"color-temperature", {{"temperature", clamp1(temperature)}, {"tint", clamp1(tint)}}};
  }
  return json::Error{"no automatic grade is named " + std::string(mode)};
}

json::Result<std::vector<GradeRow>> match_grade(const FrameColor& clip, const FrameColor& reference) {
  constexpr double kDark = 1e-4;
  if (!(clip.mean_r > kDark && clip.mean_g > kDark && clip.mean_b > kDark))
    return json::Error{"the clip's frame is too dark to match"};
  if (!(reference.mean_r > kDark && reference.mean_g > kDark && reference.mean_b > kDark))
    return json::Error{"the reference frame is too dark to match"};
  std::vector<GradeRow> out;
  // The colour first: gains whose ratios take the clip's mean colour to the reference's. With
  // a = (R g) / (G r) and c = (B g) / (G b), equal ratios give a k^2 - (2 + 2a + c) k + 4 = 0,
  // whose smaller root is k = 1 for colours that already match.
  const double a = reference.mean_r * clip.mean_g / (reference.mean_g * clip.mean_r);
  const double cb = reference.mean_b * clip.mean_g / (reference.mean_g * clip.mean_b);
  const double qb = -(2 + 2 * a + cb);
  const double disc = qb * qb - 16 * a;
  std::array<double, 3> gains{1, 1, 1};
  if (disc >= 0) {
    const double k = (-qb - std::sqrt(disc)) / (2 * a);
    const double temperature = std::clamp(4 * (a * k - 1), -1.0, 1.0);
    const double tint = std::clamp(10 * (k - 1), -1.0, 1.0);
    constexpr double kUnseen = 0.005;  // a change no one would see: the row is left out
    if (std::fabs(temperature) > kUnseen || std::fabs(tint) > kUnseen) {
      out.push_back(GradeRow{"color-temperature", {{"temperature", temperature}, {"tint", tint}}});
      gains = temperature_gains(temperature, tint);
    }
  }
  // Then the tones: the clip's black and white points as the gains leave them (scaled by their
  // luma-weighted mean), moved to the reference's, and the middle between them likewise.
  const double before = 0.2126 * clip.mean_r + 0.7152 * clip.mean_g + 0.0722 * clip.mean_b;
  const double after =
      0.2126 * clip.mean_r * gains[0] + 0.7152 * clip.mean_g * gains[1] + 0.0722 * clip.mean_b * gains[2];
  const double scale = after / before;
  const auto moved = [&](double luma) { return std::clamp(srgb_of(linear_of(luma) * scale), 0.0, 1.0); };
  const double b = moved(clip.black), w = moved(clip.white);
  const double rb = std::clamp(reference.black, 0.0, 1.0), rw = std::clamp(reference.white, 0.0, 1.0);
  if (w - b >= 0.02 && rw - rb >= 0.02) {
    const auto offsets = levels_offsets({b, (b + w) / 2, w}, {rb, (rb + rw) / 2, rw});
    if (std::fabs(offsets[0]) > 0.002 || std::fabs(offsets[1]) > 0.002 || std::fabs(offsets[2]) > 0.002)
      out.push_back(levels_row(offsets));
  }
  if (out.empty()) return json::Error{"the clip's colour already matches the reference"};
  return out;
}

std::vector<MediaRange> read_media_ranges(const json::Value& v) {
  std::vector<MediaRange> out;
  if (!v.is_array()) return out;
  for (const auto& item : v) {
    if (!item.is_object() || !item.contains("start") || !item.contains("end")) continue;
    auto a = finite_number(item["start"]), b = finite_number(item["end"]);
    if (a && b) out.push_back({*a, *b});
  }
  return out;
}

namespace {

// What the clip plays, as straight pieces of source over its own time.
std::vector<retime::SourcePiece> pieces_of(const ClipSpan& clip) {
  retime::ClipTime t;
  if (clip.time) {
    t = *clip.time;
  } else {
    t.duration = clip.duration;
    t.trim_start = clip.trim_start;
    if (std::isfinite(clip.rate) && clip.rate > 0) t.retime = retime::Retime{clip.rate, std::nullopt, std::nullopt, std::nullopt};
  }
  t.duration = clip.duration;
  return retime::source_pieces(t, retime::kMaxSourceSteps);
}

// The clip's own times at which a piece shows source time x (ticks), when it shows it.
std::optional<double> local_of(const retime::SourcePiece& p, double x) {
  const double sf = static_cast<double>(p.source_from), st = static_cast<double>(p.source_to);
  if (!(x >= std::min(sf, st) && x <= std::max(sf, st)) || sf == st) return std::nullopt;
  return static_cast<double>(p.local_from) + (x - sf) * static_cast<double>(p.local_to - p.local_from) / (st - sf);
}

}  // namespace

std::vector<std::pair<Ticks, Ticks>> shown_spans(const ClipSpan& clip, const MediaRange& r) {
  std::vector<std::pair<Ticks, Ticks>> out;
  if (!(r.end > r.start)) return out;
  const Ticks begin = clip.start, end = clip.start + clip.duration;
  for (const auto& p : pieces_of(clip)) {
    const double lo = static_cast<double>(std::min(p.source_from, p.source_to));
    const double hi = static_cast<double>(std::max(p.source_from, p.source_to));
    const double a = std::max(r.start * 1e6, lo), b = std::min(r.end * 1e6, hi);
    if (!(b > a)) continue;
    auto la = local_of(p, a), lb = local_of(p, b);
    if (!la || !lb) continue;
    auto at = [&](double local) {
      const double t = static_cast<double>(begin) + local;
      return static_cast<Ticks>(std::llround(std::clamp(t, static_cast<double>(begin), static_cast<double>(end))));
    };
    const Ticks x = at(std::min(*la, *lb)), y = at(std::max(*la, *lb));
    if (y > x) out.emplace_back(x, y);
  }
  return out;
}

std::vector<editor_protocol::EditorCommand> remove_ranges(const ClipSpan& clip, const std::vector<MediaRange>& ranges,
                                                          bool close_gaps) {
  namespace ep = editor_protocol;
  const Ticks begin = clip.start, end = clip.start + clip.duration;
  std::vector<std::pair<Ticks, Ticks>> cuts;
  for (const auto& r : ranges) {
    for (const auto& span : shown_spans(clip, r)) cuts.push_back(span);
  }
  std::sort(cuts.begin(), cuts.end());
  std::vector<std::pair<Ticks, Ticks>> merged;
  for (const auto& c : cuts) {
    if (!merged.empty() && c.first <= merged.back().second) merged.back().second = std::max(merged.back().second, c.second);
    else merged.push_back(c);
  }
  std::vector<ep::EditorCommand> out;
  if (merged.empty()) return out;
  const ep::ElementRef ref{clip.track_id, clip.element_id};
  auto split = [&](Ticks t, ep::RetainSide side) {
    ep::SplitElementsParams p;
    p.elements = {ref};
    p.splitTime = t;
    p.retainSide = side;
    out.push_back(ep::make_command(std::move(p)));
  };
  if (merged.size() == 1 && merged[0].first <= begin && merged[0].second >= end) {
    out.push_back(ep::make_command(ep::DeleteElementsParams{{ref}}));
  } else {
    for (auto it = merged.rbegin(); it != merged.rend(); ++it) {
      const auto [a, b] = *it;
      if (a <= begin) {
        split(b, ep::RetainSide::Right);  // the first range: the clip's id goes with its head
      } else {
        if (b < end) split(b, ep::RetainSide::Both);
        split(a, ep::RetainSide::Left);
      }
    }
  }
  if (close_gaps) out.push_back(ep::make_command(ep::CloseGapParams{clip.track_id}));
  return out;
}

std::vector<double> read_cut_seconds(const json::Value& v) {
  std::vector<double> out;
  if (!v.is_array()) return out;
  for (const auto& item : v) {
    if (!item.is_object() || !item.contains("seconds")) continue;
    if (auto t = finite_number(item["seconds"])) out.push_back(*t);
  }
  return out;
}

std::pair<double, double> shown_media_seconds(const ClipSpan& clip) {
  const auto pieces = pieces_of(clip);
  if (pieces.empty()) return {static_cast<double>(clip.trim_start) / 1e6, static_cast<double>(clip.trim_start) / 1e6};
  Ticks lo = std::min(pieces.front().source_from, pieces.front().source_to), hi = lo;
  for (const auto& p : pieces) {
    lo = std::min({lo, p.source_from, p.source_to});
    hi = std::max({hi, p.source_from, p.source_to});
  }
  return {static_cast<double>(lo) / 1e6, static_cast<double>(hi) / 1e6};
}

std::vector<Ticks> scene_change_times(const ClipSpan& clip, const std::vector<double>& media_seconds) {
  const Ticks begin = clip.start, end = clip.start + clip.duration;
  const auto pieces = pieces_of(clip);
  std::vector<Ticks> out;
  for (double secs : media_seconds) {
    for (const auto& p : pieces) {
      auto local = local_of(p, secs * 1e6);
      if (!local) continue;
      const double t = static_cast<double>(begin) + *local;
      if (!(t > static_cast<double>(begin)) || !(t < static_cast<double>(end))) continue;
      const auto at = static_cast<Ticks>(std::llround(t));
      if (at > begin && at < end) out.push_back(at);
    }
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace agent_dispatch

