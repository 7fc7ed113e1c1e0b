#include "render-resolve/keyframes.h"

#include <gtest/gtest.h>

#include "support.h"

namespace render_resolve {
namespace {

using rr_test::anims;

std::string key(std::string_view id, Ticks t, double v, std::string_view extra = "") {
  std::string s = "{\"id\":\"" + std::string(id) + "\",\"time\":" + std::to_string(t) +
                  ",\"value\":" + std::to_string(v);
  if (!extra.empty()) s += "," + std::string(extra);
  return s + "}";
}

std::optional<ElementAnimations> channel(const std::vector<std::string>& keys) {
  std::string s = "{\"p\":{\"keys\":[";
  for (std::size_t i = 0; i < keys.size(); ++i) s += (i ? "," : "") + keys[i];
  return anims(s + "]}}");
}

TEST(AnimatedParam, StaticValueWithoutAChannelWithKeys) {
  EXPECT_EQ(animated_param(std::nullopt, "p", 10, 7.0), 7.0);
  EXPECT_EQ(animated_param(anims("{}"), "p", 10, 7.0), 7.0);
  EXPECT_EQ(animated_param(anims(R"({"p":{"keys":[]}})"), "p", 10, 7.0), 7.0);
  // The path is one exact key: no case folding, no prefix.
  auto a = channel({key("a", 100, 5)});
  EXPECT_EQ(animated_param(a, "P", 10, 7.0), 7.0);
  EXPECT_EQ(animated_param(a, "p.x", 10, 7.0), 7.0);
  // One key replaces the static value at every time.
  for (Ticks t : {-5, 0, 100, 1000}) EXPECT_EQ(animated_param(a, "p", t, 7.0), 5.0) << t;
}

TEST(EvaluateKeyframes, LinearClampsAndSortsTheKeys) {
  auto in_order = channel({key("a", 0, 0), key("b", 100, 10)});
  auto reversed = channel({key("b", 100, 10), key("a", 0, 0)});
  struct Case {
    Ticks t;
    double want;
  } cases[] = {{25, 2.5}, {-50, 0}, {0, 0}, {1000, 10}, {100, 10}, {99, 9.9}};
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(animated_param(in_order, "p", c.t, -1), c.want) << c.t;
    EXPECT_DOUBLE_EQ(animated_param(reversed, "p", c.t, -1), c.want) << c.t;
  }
}

TEST(EvaluateKeyframes, SegmentKindsMatchExactly) {
  auto step = channel({key("a", 0, 0, R"("segmentToNext":"step")"), key("b", 100, 10)});
  EXPECT_EQ(animated_param(step, "p", 99, -1), 0.0);
  EXPECT_EQ(animated_param(step, "p", 100, -1), 10.0);
  for (std::string_view seg : {"Step", "BEZIER", "linear", "smooth"}) {
    auto a = channel({key("a", 0, 0, "\"segmentToNext\":\"" + std::string(seg) + "\""),
                      key("b", 100, 10)});
    EXPECT_DOUBLE_EQ(animated_param(a, "p", 25, -1), 2.5) << seg;
  }
}

TEST(EvaluateKeyframes, KeysAtEqualTimes) {
  auto a = channel({key("a", 0, 0), key("b", 50, 1), key("c", 50, 2), key("d", 100, 10)});
  EXPECT_EQ(animated_param(a, "p", 50, -1), 1.0);
  EXPECT_DOUBLE_EQ(animated_param(a, "p", 75, -1), 6.0);  // from 2 towards 10
  EXPECT_DOUBLE_EQ(animated_param(a, "p", 25, -1), 0.5);
}

TEST(BezierEase, DefaultHandlesAtAThird) {
  auto a = channel({key("a", 0, 0, R"("segmentToNext":"bezier")"), key("b", 90, 9)});
  // 20 halvings leave s within 2^-21 of 0.5, so the value is within 9 * 2^-21 of 4.5.
  EXPECT_NEAR(animated_param(a, "p", 45, -1), 4.5, 9.0 / (1 << 21) + 1e-12);
  // With handles at a third the curve is the straight line: every time gives time / 10.
  for (Ticks t : {10, 30, 80}) EXPECT_NEAR(animated_param(a, "p", t, -1), t / 10.0, 1e-4) << t;
}

TEST(BezierEase, GivenLeftHandleOfTheRightKey) {
  using project_model::CurveHandle;
  ScalarAnimationKey left{"a", 0, 0, "bezier", "flat", std::nullopt, std::nullopt};
  ScalarAnimationKey right{"b", 96, 9, "linear", "flat", CurveHandle{-16, 0}, std::nullopt};
  // P1 = (32, 3) from the default third, P2 = (80, 9) from the handle: B(0.5) is at time
  // (3*32 + 3*80 + 96) / 8 = 54 with the value (3*3 + 3*9 + 9) / 8 = 5.625.
  EXPECT_NEAR(bezier_ease(54, left, right), 5.625, 1e-4);
  // Without the handle P2 is (64, 6) and the curve is the straight line.
  ScalarAnimationKey no_handle = right;
  no_handle.leftHandle.reset();
  EXPECT_NEAR(bezier_ease(54, left, no_handle), 54 * 9.0 / 96, 1e-4);
}

TEST(BezierEase, DefaultTimeThirdTruncatesTowardZero) {
  // (100 - 0) / 3 = 33 in ticks, so P1 = (33, 1/3 * 100) and P2 = (67, 2/3 * 100): the time
  // curve is no longer the straight line and t = 10 lands off the value 10.
  ScalarAnimationKey l{"a", 0, 0, "bezier", "flat", std::nullopt, std::nullopt};
  ScalarAnimationKey r{"b", 100, 100, "linear", "flat", std::nullopt, std::nullopt};
  EXPECT_NEAR(bezier_ease(50, l, r), 50.0, 1e-4);  // symmetric at the middle
  const double v = bezier_ease(10, l, r);
  EXPECT_GT(v, 10.0);
  EXPECT_LT(v, 10.2);
}

}  // namespace
}  // namespace render_resolve
