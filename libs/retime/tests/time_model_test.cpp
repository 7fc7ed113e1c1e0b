/*
 * Pins down how a length of source becomes a length on the timeline, first as a whole and then
 * through the steps behind it. A ramp with at least two usable points decides the result,
 * otherwise a recognised speed curve, otherwise the plain rate. Ramp points are cleaned and sorted
 * before use, easing bends the speed between two points, and the summed result is a double that is
 * rounded to ticks separately. Unusable numbers fall back to a neutral value, while finite
 * positive ones out of range are clamped.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "retime/retime.h"
#include "retime_builders.h"

namespace {

using retime::RampPoint;
using retime::Retime;
using retime::source_to_timeline_duration;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

using retime_test::curve;
using retime_test::ramp;
using retime_test::rate;

// Matching is exact: no trimming and no general case folding. The camel case alias is accepted in
// one spelling only, so "BulletTime" is refused although "Bullet" is not.
TEST(SpeedPreset, AcceptedTexts) {
  using retime::SpeedPreset;
  struct Case {
    const char* text;
    std::optional<SpeedPreset> preset;
  } cases[] = {
      {"linear", SpeedPreset::Linear},
      {"Linear", SpeedPreset::Linear},
      {"montage", SpeedPreset::Montage},
      {"Montage", SpeedPreset::Montage},
      {"hero", SpeedPreset::Hero},
      {"Hero", SpeedPreset::Hero},
      {"bullet", SpeedPreset::Bullet},
      {"Bullet", SpeedPreset::Bullet},
      {"bulletTime", SpeedPreset::Bullet},
      {"BulletTime", std::nullopt},
      {"", std::nullopt},
      {"LINEAR", std::nullopt},
      {" hero", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(retime::parse_speed_preset(c.text), c.preset) << c.text;
}

// Results fixed to the tick: sampled sums, not closed-form integrals (the exact integral of
// montage over 1,000,000 ticks is about 657,047).
TEST(SourceToTimeline, FixedResults) {
  // Out of range rates are clamped before dividing: 5 counts as 3, so 3e6 gives 1e6, and 0.01
  // counts as 0.1, so 1e5 gives 1e6. The bullet row of 1600 is 400 + 800 / 0.2 + 400 = 4800. For
  // the linear ramp from 0.5 to 2 the exact integral would be ln(4) / 1.5, about 924196, some 14
  // ticks from the sampled value expected.
  struct Case {
    const char* what;
    std::optional<Retime> retime;
    double source;
    double expected;
  } cases[] = {
      {"no retime", std::nullopt, 1e6, 1e6},
      {"rate 2", rate(2.0), 1e6, 500000.0},
      {"rate 5 counts as 3", rate(5.0), 3e6, 1e6},
      {"rate 0.01 counts as 0.1", rate(0.01), 1e5, 1e6},
      {"rate 0 counts as 1", rate(0.0), 1e6, 1e6},
      {"rate -1 counts as 1", rate(-1.0), 1e6, 1e6},
      {"rate NaN counts as 1", rate(kNaN), 1e6, 1e6},
      {"rate inf counts as 1", rate(kInf), 1e6, 1e6},
      {"Linear is plain rate", curve("Linear", 2.0), 1e6, 500000.0},
      {"unknown curve is plain rate", curve("zoom", 2.0), 1e6, 500000.0},
      {"montage", curve("montage"), 1e6, 656893.025117598},
      {"hero", curve("hero"), 1e6, 1054228.033369631},
      {"bullet", curve("bulletTime"), 1e6, 3000000.0},
      {"bullet 1600", curve("bullet"), 1600.0, 4800.0},
      {"preset floor", curve("montage"), 0.1, 0.2},
      {"preset at 0", curve("montage"), 0.0, 0.0},
      {"flat ramp", ramp({{0, 1, {}}, {1, 1, {}}}), 12345.0, 12345.0},
      {"linear ramp", ramp({{0, 0.5, {}}, {1, 2, {}}}), 1e6, 924181.9370925264},
      {"eased ramp at 1.5",
       ramp({{0, 1, std::array<double, 4>{0.42, 0, 0.58, 1}}, {0.5, 4, {}}, {1, 0.5, {}}}, 1.5),
       1e6, 366575.41989937064},
      // The ramp wins over the curve.
      {"ramp over curve",
       Retime{1.0, {}, std::string("bullet"), std::vector<RampPoint>{{0, 1, {}}, {1, 1, {}}}}, 1e6,
       1e6},
      // One valid point (the other has a non-finite speed) is no ramp: the curve applies.
      {"single valid point",
       Retime{1.0, {}, std::string("bullet"), std::vector<RampPoint>{{0, 2, {}}, {1, kNaN, {}}}},
       1600.0, 4800.0},
  };
  for (const auto& c : cases) {
    double got = source_to_timeline_duration(c.retime, c.source);
    // The tolerance is one part in a million, but never below 1e-6, so that the rows expecting 0
    // and 0.2 still have a usable margin.
    EXPECT_NEAR(got, c.expected, 1e-6 * std::max(1.0, std::fabs(c.expected))) << c.what;
  }
  // Checked again after rounding, because the relative tolerance above is about 0.66 ticks for
  // montage and could let a neighbouring tick through.
  EXPECT_EQ(retime::round_ticks(source_to_timeline_duration(curve("montage"), 1e6)), 656893);
  EXPECT_EQ(retime::round_ticks(source_to_timeline_duration(curve("bullet"), 1600.0)), 4800);
}

TEST(NormalizeSpeedRamp, CleansPoints) {
  EXPECT_FALSE(retime::normalize_speed_ramp(std::nullopt));
  EXPECT_FALSE(retime::normalize_speed_ramp(std::vector<RampPoint>{}));
  EXPECT_FALSE(retime::normalize_speed_ramp(std::vector<RampPoint>{{0.5, 1, {}}}));
  // The points with a non-finite time or speed are dropped, which leaves one, too few for a ramp.
  EXPECT_FALSE(retime::normalize_speed_ramp(
      std::vector<RampPoint>{{0.5, 1, {}}, {kNaN, 1, {}}, {0.2, kInf, {}}}));
  // Two points within 1e-9 are one point: nothing is left to ramp between.
  EXPECT_FALSE(
      retime::normalize_speed_ramp(std::vector<RampPoint>{{0.5, 1, {}}, {0.5000000001, 2, {}}}));

  // Seven points become five. Sorting has to come before merging: the point at 0.5000000001 is
  // listed ahead of both at 0.5, yet the survivor must have speed 2, not 3. A speed of 0 or below
  // counts as 1 instead of being raised to the 0.05 minimum.
  auto r = retime::normalize_speed_ramp(std::vector<RampPoint>{
      {1.5, 50, {}},          // time clamps to 1, speed to 10
      {0.5000000001, 3, {}},  // merged into the first 0.5 point
      {-2, 0, {}},            // time clamps to 0, speed 0 counts as 1
      {0.5, 2, std::array<double, 4>{0.1, 0.2, 0.3, 0.4}},
      {0.5, 7, {}},      // equal time, listed later: merged
      {0.25, -3, {}},    // negative speed counts as 1
      {0.75, 0.01, {}},  // clamps up to 0.05
  });
  ASSERT_TRUE(r);
  // The loop below indexes five entries, so a wrong size must end the test here.
  ASSERT_EQ(r->size(), 5u);
  const double times[] = {0, 0.25, 0.5, 0.75, 1};
  const double speeds[] = {1, 1, 2, 0.05, 10};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ((*r)[i].time, times[i]) << i;
    EXPECT_EQ((*r)[i].speed, speeds[i]) << i;
  }
  // Of the run 0.5, 0.5, 0.5000000001 the first in sorted (stable) order stays, with its ease.
  EXPECT_TRUE((*r)[2].ease.has_value());
}

TEST(NormalizeSpeedRamp, StableAmongEqualTimes) {
  auto r = retime::normalize_speed_ramp(
      std::vector<RampPoint>{{1, 1, {}}, {0.5, 2, {}}, {0.5, 3, {}}, {0, 1, {}}});
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 3u);
  // Speed 2 is listed before speed 3 at the same time, so it must survive; a sort that is not
  // stable could keep either.
  EXPECT_EQ((*r)[1].speed, 2);
}

TEST(EaseBezier, Values) {
  EXPECT_NEAR(retime::ease_bezier(0, 0, 1, 1, 0.3), 0.3, 1e-6);
  EXPECT_DOUBLE_EQ(retime::ease_bezier(0.42, 0, 0.58, 1, 0.3), 0.18739591766343144);
  // A control that is not finite switches easing off and returns x unchanged, hence the exact
  // comparison.
  EXPECT_EQ(retime::ease_bezier(kNaN, 0, 1, 1, 0.3), 0.3);
  EXPECT_EQ(retime::ease_bezier(0, 0, 1, kInf, 0.37), 0.37);
  // x outside [0, 1] is clamped for the search; y controls are not clamped.
  EXPECT_NEAR(retime::ease_bezier(0, 0, 1, 1, 2.0), 1.0, 1e-6);
  // With these controls x = 0.5 is reached at t = 0.5, where y is 0.75 + 0.75 + 0.125 = 1.625, an
  // overshoot that must be kept.
  EXPECT_GT(retime::ease_bezier(0.5, 2.0, 0.5, 2.0, 0.5), 1.0);
}

TEST(IntegrateSpeedRamp, Guards) {
  std::vector<RampPoint> two{{0, 2, {}}, {1, 2, {}}};
  EXPECT_EQ(retime::integrate_speed_ramp(two, 0, 1), 0);
  EXPECT_EQ(retime::integrate_speed_ramp(two, -5, 1), 0);
  // A rate of 0 cannot be divided by, so the source length comes back as it is, with the ramp's
  // speed of 2 left out too.
  EXPECT_EQ(retime::integrate_speed_ramp(two, 100, 0), 100);
  // With a single point only one factor of 2 applies, giving 50; using both the point's speed and
  // the rate would give 25.
  EXPECT_EQ(retime::integrate_speed_ramp({{0, 2, {}}}, 100, 2), 50);
  EXPECT_DOUBLE_EQ(retime::integrate_speed_ramp(two, 1e6, 1), 5e5);
  // A jump (two points at one time) takes the later point's speed.
  std::vector<RampPoint> jump{{0, 1, {}}, {0.5, 1, {}}, {0.5, 4, {}}, {1, 4, {}}};
  // The first 64 ticks play at speed 1 and take 64, the other 64 play at speed 4 and take 16.
  EXPECT_DOUBLE_EQ(retime::integrate_speed_ramp(jump, 128, 1), 64 + 16);
}

TEST(RoundTicks, HalvesAwayAndSaturation) {
  EXPECT_EQ(retime::round_ticks(2.5), 3);
  EXPECT_EQ(retime::round_ticks(-2.5), -3);
  EXPECT_EQ(retime::round_ticks(2.4999), 2);
  EXPECT_EQ(retime::round_ticks(kNaN), 0);
  EXPECT_EQ(retime::round_ticks(1e300), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(retime::round_ticks(-kInf), std::numeric_limits<std::int64_t>::min());
  // This is 2^63, one more than the largest tick count, and the nearest double to that maximum.
  // Converting it to a 64-bit integer is undefined in C++, so the limit itself has to saturate,
  // not just values beyond it.
  EXPECT_EQ(retime::round_ticks(9223372036854775808.0), std::numeric_limits<std::int64_t>::max());
}

}  // namespace
