#include <gtest/gtest.h>

#include "retime/retime.h"

namespace {

using retime::build_retime_config;
using retime::RampPoint;
using retime::Retime;
using retime::RetimeChange;
using retime::retimed_duration;

std::vector<RampPoint> two_points() { return {{0, 1, {}}, {1, 2, {}}}; }

TEST(BuildRetimeConfig, Rules) {
  // Rate alone.
  auto r = build_retime_config(std::nullopt, RetimeChange{2.0, {}, {}, {}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->rate, 2.0);
  EXPECT_FALSE(r->maintain_pitch || r->speed_curve || r->speed_ramp);
  // Back to 1: neutral, removed.
  EXPECT_FALSE(build_retime_config(r, RetimeChange{1.0, {}, {}, {}}));
  // Out-of-range rates.
  EXPECT_EQ(build_retime_config(std::nullopt, RetimeChange{10.0, {}, {}, {}})->rate, 3.0);
  EXPECT_EQ(build_retime_config(std::nullopt, RetimeChange{0.01, {}, {}, {}})->rate, 0.1);
  EXPECT_FALSE(build_retime_config(std::nullopt, RetimeChange{-1.0, {}, {}, {}}));
  EXPECT_FALSE(build_retime_config(std::nullopt, RetimeChange{0.0, {}, {}, {}}));
  // A stored rate stays as stored (unclamped) when no rate is given.
  Retime stored{7.0, {}, {}, {}};
  EXPECT_EQ(build_retime_config(stored, RetimeChange{{}, {}, {}, true})->rate, 7.0);

  // Pitch: true keeps a rate-1 retime; false removes the key.
  auto p = build_retime_config(std::nullopt, RetimeChange{1.0, {}, {}, true});
  ASSERT_TRUE(p);
  EXPECT_EQ(p->maintain_pitch, true);
  Retime pitched{2.0, true, {}, {}};
  auto q = build_retime_config(pitched, RetimeChange{{}, {}, {}, false});
  ASSERT_TRUE(q);
  EXPECT_FALSE(q->maintain_pitch.has_value());
  // A stored false flag is not "true": neutral.
  EXPECT_FALSE(build_retime_config(Retime{1.0, false, {}, {}}, RetimeChange{}));

  // A curve replaces a ramp.
  Retime ramped{1.0, {}, {}, two_points()};
  auto h = build_retime_config(ramped, RetimeChange{{}, std::string("hero"), {}, {}});
  ASSERT_TRUE(h);
  EXPECT_EQ(h->speed_curve, "hero");
  EXPECT_FALSE(h->speed_ramp);
  // An empty ramp list removes the ramp and leaves the curve.
  EXPECT_FALSE(build_retime_config(ramped, RetimeChange{{}, {}, std::vector<RampPoint>{}, {}}));
  Retime both{1.0, {}, std::string("montage"), two_points()};
  auto e = build_retime_config(both, RetimeChange{{}, {}, std::vector<RampPoint>{}, {}});
  ASSERT_TRUE(e);
  EXPECT_EQ(e->speed_curve, "montage");
  EXPECT_FALSE(e->speed_ramp);
  // A non-empty ramp replaces the ramp as given and clears the curve.
  auto nr = build_retime_config(
      Retime{1.0, {}, std::string("hero"), {}},
      RetimeChange{{}, {}, std::vector<RampPoint>{{0.7, 0, {}}, {0.2, 3, {}}}, {}});
  ASSERT_TRUE(nr);
  EXPECT_FALSE(nr->speed_curve);
  ASSERT_EQ(nr->speed_ramp->size(), 2u);
  EXPECT_EQ((*nr->speed_ramp)[0].time, 0.7);  // not cleaned on store
  EXPECT_EQ((*nr->speed_ramp)[0].speed, 0);
  // "linear" with a ramp: the ramp stays, no curve.
  auto l =
      build_retime_config(std::nullopt, RetimeChange{{}, std::string("linear"), two_points(), {}});
  ASSERT_TRUE(l);
  EXPECT_FALSE(l->speed_curve);
  EXPECT_TRUE(l->speed_ramp);
  // Any other curve with a ramp: the curve wins.
  auto m =
      build_retime_config(std::nullopt, RetimeChange{{}, std::string("montage"), two_points(), {}});
  ASSERT_TRUE(m);
  EXPECT_EQ(m->speed_curve, "montage");
  EXPECT_FALSE(m->speed_ramp);
  // "Linear" is stored as given, yet neutral at rate 1.
  EXPECT_FALSE(build_retime_config(std::nullopt, RetimeChange{{}, std::string("Linear"), {}, {}}));
  auto L = build_retime_config(std::nullopt, RetimeChange{2.0, std::string("Linear"), {}, {}});
  ASSERT_TRUE(L);
  EXPECT_EQ(L->speed_curve, "Linear");
  // A ramp whose points all collapse is no ramp: neutral.
  EXPECT_FALSE(build_retime_config(
      std::nullopt, RetimeChange{{}, {}, std::vector<RampPoint>{{0.5, 1, {}}, {0.5, 2, {}}}, {}}));
}

TEST(RetimedDuration, KeepsTheSourceSpan) {
  struct Case {
    const char* what;
    std::optional<Retime> old_retime;
    std::optional<Retime> new_retime;
    std::int64_t duration;
    std::int64_t expected;
  } cases[] = {
      {"none to rate 2", std::nullopt, Retime{2.0, {}, {}, {}}, 1'000'000, 500'000},
      {"rate 2 back to none", Retime{2.0, {}, {}, {}}, std::nullopt, 500'000, 1'000'000},
      {"none to none", std::nullopt, std::nullopt, 1'000'000, 1'000'000},
      {"montage", std::nullopt, Retime{1.0, {}, std::string("montage"), {}}, 1'000'000, 656'893},
      {"montage at 1.5", std::nullopt, Retime{1.5, {}, std::string("montage"), {}}, 1'000'000,
       437'929},
      {"hero", std::nullopt, Retime{1.0, {}, std::string("hero"), {}}, 1'000'000, 1'054'228},
      {"hero at 1.5", std::nullopt, Retime{1.5, {}, std::string("hero"), {}}, 1'000'000, 702'819},
      {"bullet", std::nullopt, Retime{1.0, {}, std::string("bullet"), {}}, 1'000'000, 3'000'000},
      {"hero to montage", Retime{1.0, {}, std::string("hero"), {}},
       Retime{1.0, {}, std::string("montage"), {}}, 1'000'000, 623'103},
      {"rate 2 to bullet", Retime{2.0, {}, {}, {}}, Retime{1.0, {}, std::string("bullet"), {}},
       500'000, 3'000'000},
      {"ramp", std::nullopt, Retime{1.0, {}, {}, std::vector<RampPoint>{{0, 0.5, {}}, {1, 2, {}}}},
       1'000'000, 924'182},
      {"eased ramp at 1.5", std::nullopt,
       Retime{1.5,
              {},
              {},
              std::vector<RampPoint>{
                  {0, 1, std::array<double, 4>{0.42, 0, 0.58, 1}}, {0.5, 4, {}}, {1, 0.5, {}}}},
       1'000'000, 366'575},
      {"zero duration", std::nullopt, Retime{2.0, {}, {}, {}}, 0, 1},
      {"negative duration", std::nullopt, Retime{2.0, {}, {}, {}}, -50, 1},
      {"one tick at rate 3", std::nullopt, Retime{3.0, {}, {}, {}}, 1, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(retimed_duration(c.old_retime, c.new_retime, c.duration), c.expected) << c.what;
  }
}

}  // namespace
