// The pieces a clip's drawn outline follows against the source time model they are read from.
#include <gtest/gtest.h>

#include <cmath>

#include "retime/source_pieces.h"
#include "retime_builders.h"

namespace {

using retime::ClipTime;
using retime::SourcePiece;
using Ticks = std::int64_t;

using retime_test::kSecond;
using retime_test::kFrame;
constexpr double kCurved = kSecond / 128.0;

using retime_test::curve;
using retime_test::ramp;
using retime_test::rate;

const SourcePiece* piece_at(const std::vector<SourcePiece>& pieces, Ticks l) {
  for (const auto& p : pieces)
    if (l >= p.local_from && l < p.local_to) return &p;
  return nullptr;
}

double along(const SourcePiece& p, Ticks l) {
  const double u = static_cast<double>(l - p.local_from) / static_cast<double>(p.local_to - p.local_from);
  return static_cast<double>(p.source_from) + u * static_cast<double>(p.source_to - p.source_from);
}

ClipTime with(Ticks duration, auto&& change) {
  ClipTime c;
  c.duration = duration;
  c.frame_ticks = kFrame;
  change(c);
  return c;
}

TEST(SourcePieces, FollowTheSourceTimeModel) {
  struct Case {
    const char* what;
    ClipTime clip;
    std::size_t pieces;  // 0: not checked (a curve's many steps)
    // Source ticks between the pieces and the model: a curve's speed changes inside a step, and
    // half of the finest outline bucket (1/64 s) is what a drawing can tell apart.
    double tolerance;
  } cases[] = {
      {"trimmed at twice the speed", with(2 * kSecond, [](ClipTime& c) { c.trim_start = kSecond, c.retime = rate(2); }), 1, 2},
      {"the speed tag", with(kSecond, [](ClipTime& c) { c.tag_speed = 0.5; }), 1, 2},
      {"reversed", with(2 * kSecond, [](ClipTime& c) { c.reversed = true, c.trim_end = 3 * kSecond; }), 1, 2},
      {"frozen", with(kSecond, [](ClipTime& c) { c.freeze_at = 7 * kSecond; }), 0, 0},
      {"looped three times over", with(3 * kSecond, [](ClipTime& c) {
         c.loop = true, c.trim_start = 200000, c.trim_end = 300000, c.media_duration = 1500000; }), 3, 2},
      {"reversed and looped", with(3 * kSecond, [](ClipTime& c) {
         c.loop = true, c.reversed = true, c.media_duration = kSecond; }), 3, 2},
      {"held past the media's end", with(3 * kSecond, [](ClipTime& c) { c.media_duration = kSecond; }), 1, 2},
      {"montage", with(4 * kSecond, [](ClipTime& c) { c.retime = curve("montage"); }), 0, kCurved},
      {"bullet at 1.5, reversed", with(4 * kSecond, [](ClipTime& c) {
         c.retime = curve("bullet", 1.5), c.reversed = true, c.trim_end = kSecond; }), 0, kCurved},
      {"eased ramp", with(4 * kSecond, [](ClipTime& c) {
         c.retime = ramp({{0, 1, std::array<double, 4>{0.4, 0, 0.6, 1}}, {0.5, 8, std::nullopt}, {1, 0.2, std::nullopt}}, 0.5);
       }), 0, kCurved},
      {"ramp looped", with(4 * kSecond, [](ClipTime& c) {
         c.retime = ramp({{0, 0.5, std::nullopt}, {1, 4, std::nullopt}}), c.loop = true, c.media_duration = kSecond;
       }), 0, kCurved},
  };
  for (const auto& c : cases) {
    const auto pieces = retime::source_pieces(c.clip, 256);
    if (c.pieces || c.clip.freeze_at) {
      EXPECT_EQ(pieces.size(), c.pieces) << c.what;
    }
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      const auto& p = pieces[i];
      ASSERT_LT(p.local_from, p.local_to) << c.what;
      if (i) {
        EXPECT_LE(pieces[i - 1].local_to, p.local_from) << c.what;
      }
      EXPECT_EQ(p.source_from, retime::source_time_at(c.clip, p.local_from)) << c.what;
      EXPECT_EQ(p.source_to < p.source_from, c.clip.reversed) << c.what << " piece " << i;
    }
    // Every moving moment lies on a piece, close to the model; a frozen or held one lies on none.
    for (Ticks l = 0; l < c.clip.duration; l += 997) {
      const auto* p = piece_at(pieces, l);
      auto shown = retime::source_time_at(c.clip, l);
      ASSERT_TRUE(shown) << c.what;
      if (retime::source_rate_at(c.clip, l) == 0) {
        EXPECT_EQ(p, nullptr) << c.what << " at " << l;
        continue;
      }
      // A reversed clip stands on its first frame for the last frame's time (of every period,
      // looped).
      auto after = [&](Ticks d) { return retime::source_time_at(c.clip, std::min(l + d, c.clip.duration - 1)); };
      if (after(1) == shown || after(1000) == shown) continue;
      if (!p && l + 1 < c.clip.duration) p = piece_at(pieces, ++l);  // the tick a loop starts again on
      ASSERT_NE(p, nullptr) << c.what << " at " << l;
      shown = retime::source_time_at(c.clip, l);
      EXPECT_NEAR(along(*p, l), static_cast<double>(*shown), c.tolerance) << c.what << " at " << l;
    }
  }
}

TEST(SourcePieces, EmptyClipsAndStepBounds) {
  EXPECT_TRUE(retime::source_pieces(with(0, [](ClipTime&) {}), 256).empty());
  EXPECT_TRUE(retime::source_pieces(with(-5, [](ClipTime&) {}), 256).empty());
  // Steps of two ticks at the least, and at least one step.
  EXPECT_EQ(retime::source_pieces(with(4, [](ClipTime&) {}), 1000),
            (std::vector<SourcePiece>{{0, 4, 0, 4}}));
  EXPECT_EQ(retime::source_pieces(with(kSecond, [](ClipTime&) {}), 0),
            (std::vector<SourcePiece>{{0, kSecond, 0, kSecond}}));
  // A loop far shorter than a step still wraps at every period, up to the cap.
  const auto many = retime::source_pieces(with(3600 * kSecond, [](ClipTime& c) {
    c.loop = true, c.media_duration = 100000, c.frame_ticks = 0; }), 16);
  EXPECT_EQ(many.size(), retime::kMaxSourcePieces);
  EXPECT_NEAR(static_cast<double>(many[1].local_from), 100000, 2);
}

}  // namespace
