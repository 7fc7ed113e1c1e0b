// The source time model against the retime model's own durations.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "project-model/name_tags.h"
#include "retime/clip_time_of.h"
#include "retime/retime.h"
#include "retime_builders.h"
#include "retime/source_time.h"

namespace {

using retime::ClipTime;
using retime::RampPoint;
using retime::Retime;
using retime::source_rate_at;
using retime::source_time_at;
using Ticks = std::int64_t;

// The largest tick count; the saturation test expects sums and products too big for 64 bits to
// stop here instead of wrapping round to negative times.
constexpr Ticks kMax = std::numeric_limits<Ticks>::max();
using retime_test::kSecond;
using retime_test::kFrame;

using retime_test::curve;
using retime_test::ramp;
using retime_test::rate;

// A clip with just its length set. The fields left at their defaults give plain playback at speed
// 1 from source time 0, so a test sets only what it is about.
ClipTime clip(Ticks duration) {
  ClipTime c;
  c.duration = duration;
  return c;
}

// Constant speed maps a local time to local times speed plus the start trim, for local times from
// 0 up to but not including the duration. Outside that range there is no answer.
TEST(SourceTime, ConstantRates) {
  struct Case {
    const char* what;
    std::optional<Retime> retime;
    std::optional<double> tag;
    Ticks local;
    // The expected source time before the trim is added; none where the local time lies outside
    // the clip.
    std::optional<Ticks> want;
  };
  // Clamping and fallback differ: a rate of 50 is limited to 3, so 100000 gives 300000, while an
  // infinite rate is dropped for 1 and gives 100000. The speed tag obeys the same lower limit,
  // 0.0001 counting as 0.1. For the rounding row, 3 ticks at 1.5 are 4.5, which becomes 5.
  const Case cases[] = {
      {"no retime", std::nullopt, std::nullopt, 300000, 300000},
      {"record rate", rate(2.0), std::nullopt, 300000, 600000},
      {"speed tag", std::nullopt, 2.0, 300000, 600000},
      {"the record wins over the tag", rate(0.5), 2.0, 300000, 150000},
      {"rate clamped to 3", rate(50.0), std::nullopt, 100000, 300000},
      {"rate clamped to 0.1", std::nullopt, 0.0001, 100000, 10000},
      {"NaN tag plays at 1", std::nullopt, std::nan(""), 100000, 100000},
      {"infinite rate plays at 1", rate(INFINITY), std::nullopt, 100000, 100000},
      {"before the clip", std::nullopt, std::nullopt, -1, std::nullopt},
      {"at its end", std::nullopt, std::nullopt, kSecond, std::nullopt},
      {"last tick", std::nullopt, std::nullopt, kSecond - 1, kSecond - 1},
      {"halves round away from zero", rate(1.5), std::nullopt, 3, 5},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ClipTime c = clip(kSecond);
    c.retime = k.retime;
    c.tag_speed = k.tag;
    // A small odd trim shows that the offset is added after scaling: at rate 2, local 300000 must
    // give 600007, not 600014.
    c.trim_start = 7;
    EXPECT_EQ(source_time_at(c, k.local), k.want ? std::optional<Ticks>(*k.want + 7) : std::nullopt);
  }
}

// changeSpeed records the tag and a duration of source / speed: the clip then plays its source.
TEST(SourceTime, ATaggedSpeedPlaysTheWholeSourceOverTheNewDuration) {
  ClipTime c = clip(kSecond / 2);
  c.tag_speed = 2.0;
  // Half a second at speed 2 uses one second of source. The last local tick, kSecond / 2 - 1,
  // doubles to kSecond - 2, so the final source tick is stepped over.
  EXPECT_EQ(retime::played_span(c), kSecond);
  EXPECT_EQ(source_time_at(c, kSecond / 2 - 1), kSecond - 2);
  EXPECT_DOUBLE_EQ(source_rate_at(c, 0), 2.0);
}

// Curves and ramps: the clip's duration is what the retime model gives its source span; over that
// duration the source time rises from the span's start to its end, without ever going back, at
// the speed the model assumes for each stretch.
TEST(SourceTime, CurvesAndRampsPlayExactlyTheirSpan) {
  struct Case {
    const char* what;
    Retime retime;
  };
  const Case cases[] = {
      {"montage", curve("montage")},
      {"hero at 1.5", curve("hero", 1.5)},
      {"bullet", curve("bulletTime")},
      {"ramp", ramp({{0, 0.5, std::nullopt}, {1, 4, std::nullopt}})},
      {"eased ramp at 0.5", ramp({{0, 1, std::array<double, 4>{0.4, 0, 0.6, 1}}, {0.5, 8, std::nullopt}, {1, 0.2, std::nullopt}}, 0.5)},
      {"ramp over a curve", Retime{1.0, std::nullopt, std::string("hero"), std::vector<RampPoint>{{0, 2, std::nullopt}, {1, 2, std::nullopt}}}},
  };
  const Ticks span = 3 * kSecond, trim = 250000;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // The duration is derived from the span by the forward model, so source_time_at has to act as
    // its inverse. Rounding to whole ticks is why the span comes back only to within 2 ticks.
    ClipTime c = clip(retime::round_ticks(retime::source_to_timeline_duration(k.retime, static_cast<double>(span))));
    c.retime = k.retime;
    c.trim_start = trim;
    EXPECT_NEAR(static_cast<double>(retime::played_span(c)), static_cast<double>(span), 2.0);
    EXPECT_EQ(source_time_at(c, 0), trim);
    // The last tick shows the span's end less at most one tick of the fastest speed.
    EXPECT_NEAR(static_cast<double>(*source_time_at(c, c.duration - 1)), static_cast<double>(trim + span), 12.0);
    Ticks previous = trim;
    // About a hundred samples across the clip. The step is an integer division, so the duration
    // must be at least 97 ticks or the loop would not advance; a three second span keeps it far
    // above that.
    for (Ticks l = 0; l < c.duration; l += c.duration / 97) {
      // Dereferencing needs a local time inside the clip, which the loop bound ensures.
      const Ticks s = *source_time_at(c, l);
      ASSERT_GE(s, previous) << l;
      previous = s;
    }
  }
}

// The bullet curve in detail: real time over the first and last quarter of the source, a fifth
// of real time over the middle half.
TEST(SourceTime, BulletCurveSpeedsByStretch) {
  const Retime r = curve("bullet");
  const Ticks span = 4 * kSecond;
  ClipTime c = clip(retime::round_ticks(retime::source_to_timeline_duration(r, static_cast<double>(span))));
  c.retime = r;
  // Four seconds of source split into 1, 2 and 1: the outer quarters take one second each and the
  // middle takes 2 / 0.2 = 10, twelve in all.
  ASSERT_EQ(c.duration, kSecond + 10 * kSecond + kSecond);
  EXPECT_NEAR(static_cast<double>(*source_time_at(c, 500000)), 500000.0, 2.0);
  // Six seconds in, one second was played at full speed and five at a fifth, so the source stands
  // at 1 + 5 * 0.2 = 2 seconds. At 11.5 seconds it is 1 + 2 + 0.5 = 3.5.
  EXPECT_NEAR(static_cast<double>(*source_time_at(c, kSecond + 5 * kSecond)), 2.0 * kSecond, 2.0);
  EXPECT_NEAR(static_cast<double>(*source_time_at(c, 11 * kSecond + 500000)), 3.5 * kSecond, 2.0);
  EXPECT_NEAR(source_rate_at(c, 500000), 1.0, 1e-6);
  EXPECT_NEAR(source_rate_at(c, 6 * kSecond), 0.2, 1e-6);
}

// Time and rate are checked together because they must agree on the state: the rate is negative
// when reversed and 0 while a frame is held.
TEST(SourceTime, ReversedFrozenLoopedAndHeld) {
  struct Case {
    const char* what;
    ClipTime clip;
    Ticks local;
    Ticks want;
    double want_rate;
  };
  // Starts from a two second clip with a known frame length and lets the row change it. The frame
  // length matters because reversed and held positions are counted back by one frame from an end.
  auto make = [](auto&& f) {
    ClipTime c = clip(2 * kSecond);
    c.frame_ticks = kFrame;
    f(c);
    return c;
  };
  // Reversed at speed 2, the clip spans 4 seconds of source; one second in, 2 are used up, leaving
  // 2 seconds less a frame. At the very last tick the subtraction would fall below the trim, so
  // the result stops at kSecond. A loop repeats over the media less both trims: 1000000 - 200000 -
  // 300000 = 500000, so local 1200000 is 200000 into its third pass, plus the start trim. Freezing
  // overrides both speed and loop.
  const Case cases[] = {
      // reverseClip swapped the trims: the stretch that plays backwards begins at trim_end.
      {"reversed: last frame first", make([](ClipTime& c) { c.reversed = true, c.trim_start = 9, c.trim_end = kSecond; }),
       0, kSecond + 2 * kSecond - kFrame, -1.0},
      {"reversed: one frame later", make([](ClipTime& c) { c.reversed = true, c.trim_end = kSecond; }), kFrame,
       kSecond + 2 * kSecond - 2 * kFrame, -1.0},
      {"reversed: first frame last", make([](ClipTime& c) { c.reversed = true, c.trim_end = kSecond; }),
       2 * kSecond - 1, kSecond, -1.0},
      {"reversed at speed 2", make([](ClipTime& c) { c.reversed = true, c.tag_speed = 2.0; }), kSecond,
       2 * kSecond - kFrame, -2.0},
      {"frozen", make([](ClipTime& c) { c.freeze_at = 777, c.tag_speed = 2.0, c.loop = true; }), kSecond, 777, 0.0},
      {"frozen past the media", make([](ClipTime& c) { c.freeze_at = 5 * kSecond, c.media_duration = kSecond; }), 0,
       kSecond - kFrame, 0.0},
      {"looped", make([](ClipTime& c) { c.loop = true, c.media_duration = 800000; }), 1700000, 100000, 1.0},
      {"looped within the trims",
       make([](ClipTime& c) { c.loop = true, c.media_duration = kSecond, c.trim_start = 200000, c.trim_end = 300000; }),
       1200000, 200000 + 200000, 1.0},
      {"looped reversed",
       make([](ClipTime& c) { c.loop = true, c.reversed = true, c.media_duration = kSecond, c.trim_end = 200000; }),
       800000, 200000 + 800000 - kFrame, -1.0},
      {"loop without a known media duration plays on", make([](ClipTime& c) { c.loop = true; }), 1500000, 1500000, 1.0},
      {"past the media: the last frame held", make([](ClipTime& c) { c.media_duration = kSecond; }), 1500000,
       kSecond - kFrame, 0.0},
      {"before the media's end: played", make([](ClipTime& c) { c.media_duration = kSecond; }), kSecond - kFrame - 1,
       kSecond - kFrame - 1, 1.0},
      {"a negative trim is not asked for", make([](ClipTime& c) { c.trim_start = -500; }), 100, 0, 1.0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(source_time_at(k.clip, k.local), k.want);
    EXPECT_DOUBLE_EQ(source_rate_at(k.clip, k.local), k.want_rate);
  }
}

// The same clip is changed step by step, so each check also carries the extreme values set before
// it.
TEST(SourceTime, ExtremesSaturate) {
  ClipTime c = clip(kMax);
  c.retime = rate(3.0);
  EXPECT_EQ(source_time_at(c, kMax - 1), kMax);
  c.trim_start = kMax;
  EXPECT_EQ(source_time_at(c, 5), kMax);
  c.reversed = true;
  c.trim_end = kMax;
  EXPECT_EQ(source_time_at(c, 0), kMax);
  c.retime = curve("hero");
  // Only an answer is required here, since the exact source time for a curve this long is not the
  // point.
  EXPECT_TRUE(source_time_at(c, kMax / 2).has_value());
  ClipTime looped = clip(kMax);
  looped.loop = true;
  looped.media_duration = 1000;
  looped.trim_start = std::numeric_limits<Ticks>::min();  // a period that cannot be formed
  EXPECT_GE(*source_time_at(looped, kMax - 1), 0);
  // A clip of zero length contains no local time, not even 0, so there is no source time and the
  // rate is 0.
  EXPECT_EQ(source_time_at(clip(0), 0), std::nullopt);
  EXPECT_EQ(source_rate_at(clip(0), 0), 0.0);
}

TEST(ClipTimeOf, ReadsTheStoredElement) {
  project_model::VisualElement v;
  v.duration = kSecond;
  v.trimStart = 11;
  v.trimEnd = 22;
  // Speed and reversal are stored as tags in the element's name, so clip_time_of has to read them
  // back out of the text.
  v.name = project_model::toggle_name_tag(project_model::set_value_tag("Clip", "speed", 2.0), "reversed");
  v.loop = true;
  v.retime = project_model::RetimeConfig{1.5, true, std::string("hero"),
                                         std::vector<project_model::SpeedRampPoint>{{0, 1, std::nullopt}}};
  const ClipTime c = retime::clip_time_of(v, 5 * kSecond, kFrame);
  EXPECT_EQ(c.duration, kSecond);
  // The trims come through as stored although the clip is reversed, unlike the audio element
  // below, whose trims change places.
  EXPECT_EQ(c.trim_start, 11);
  EXPECT_EQ(c.trim_end, 22);
  EXPECT_EQ(c.tag_speed, 2.0);
  EXPECT_TRUE(c.reversed);
  EXPECT_TRUE(c.loop);
  // Stops the test here if no retime was carried over, since the lines below dereference it.
  ASSERT_TRUE(c.retime);
  EXPECT_EQ(c.retime->rate, 1.5);
  EXPECT_EQ(c.retime->maintain_pitch, true);
  EXPECT_EQ(c.retime->speed_curve, "hero");
  // The single ramp point is kept as it is: the conversion copies the ramp, and deciding whether
  // it has enough points is left to normalize_speed_ramp.
  EXPECT_EQ(c.retime->speed_ramp->size(), 1u);
  EXPECT_EQ(c.media_duration, 5 * kSecond);

  // Audio trims are stored unswapped by reverseClip; the bridge hands them over swapped.
  project_model::AudioElement a;
  a.duration = kSecond;
  a.trimStart = 100;
  a.trimEnd = 200;
  a.name = "Voice [reversed] [freeze=0.5]";
  const ClipTime ac = retime::clip_time_of(project_model::TimelineElement{a}, std::nullopt);
  EXPECT_EQ(ac.trim_start, 200);
  EXPECT_EQ(ac.trim_end, 100);
  // The freeze tag is in seconds and the clip time in ticks, so 0.5 becomes 500000.
  EXPECT_EQ(ac.freeze_at, 500000);
}

}  // namespace
