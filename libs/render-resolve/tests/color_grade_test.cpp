// Curve reading, monotone evaluation and the two lookup tables.
#include <gtest/gtest.h>

#include <cmath>

#include "json/parse.h"
#include "render-resolve/color_grade.h"

namespace render_resolve {
namespace {

// Unparseable text is reported as a test failure together with the text, and a default value comes
// back so that the calling test can go on. EXPECT is used because ASSERT can't appear in a
// function that returns a value.
json::Value parsed(std::string_view text) {
  auto v = json::parse_value(text);
  EXPECT_TRUE(v.ok()) << text;
  return v.ok() ? *v : json::Value();
}

// Reads a curve with 0 to 1 as the range for y. Curves against hue need negative y, so their tests
// pass -1 to 1 instead.
std::optional<CurvePoints> unit(std::string_view text) { return parse_curve_points(parsed(text), 0.0f, 1.0f); }

// Covers the accepted JSON forms first, then the input that must be refused as a whole. In the
// stable row, sorting gives (0,0), (0.5,0.2), (0.5,0.9), (1,1). Only the first point at x 0.5 is
// kept, so a sort that swapped equal x could keep 0.9 instead of 0.2.
TEST(CurvePoints, FormsClampingSortingAndRefusals) {
  const CurvePoints diagonal{{0, 0}, {1, 1}};
  struct Case {
    const char* json;
    std::optional<CurvePoints> want;
  } cases[] = {
      {R"("0, 0 , 1 ,1")", diagonal},
      {R"([0, 0, 1, 1])", diagonal},
      {R"([{"x": 0, "y": 0}, {"x": 1, "y": 1, "extra": true}])", diagonal},
      {R"("1,1,0,0")", diagonal},                                // sorted by x
      {R"("0,0,1.5,2")", diagonal},                              // clamped into the range
      {R"("-inf,0,infinity,1")", diagonal},                      // infinite pieces clamp too
      {R"("0,0,0.0000005,1,1,1")", diagonal},                    // the first of near-equal x stays
      {R"("0.5,0.2,0,0,0.5,0.9,1,1")", CurvePoints{{0, 0}, {0.5f, 0.2f}, {1, 1}}},  // stable
      {R"("0,0,1,1,")", std::nullopt},                           // an empty piece
      {R"("0,0,1")", std::nullopt},                              // odd count
      {R"([0, 0, 1])", std::nullopt},
      {R"([0, 0])", std::nullopt},                               // one point
      {R"("0,0,0.0000001,1")", std::nullopt},                    // one point left
      {R"("0,0,nan,1")", std::nullopt},                          // NaN cannot be sorted
      {R"("0,0,1,NaN")", std::nullopt},
      {R"("0,0,1,1 1")", std::nullopt},                          // inner white space
      {R"("0,0,0x1,1")", std::nullopt},                          // no hexadecimal
      {R"([0, 0, "1", 1])", std::nullopt},
      {R"([{"x": 0, "y": 0}, {"x": 1}])", std::nullopt},
      {R"([{"x": 0, "y": 0}, {"x": 1, "y": "1"}])", std::nullopt},
      {R"([{"x": 0, "y": 0}, 1, 1])", std::nullopt},
      {R"(7)", std::nullopt},
      {R"({"x": 0})", std::nullopt},
      {R"([])", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(unit(c.json), c.want) << c.json;

  // The two range arguments limit y: -3 becomes -1 and 2 becomes 1. The x of 1.5 is pulled back to
  // 1.
  EXPECT_EQ(parse_curve_points(parsed(R"("0.5,-3,1.5,2")"), -1.0f, 1.0f), (CurvePoints{{0.5f, -1}, {1, 1}}));
  EXPECT_EQ(parse_curve_points(nullptr, 0.0f, 1.0f), std::nullopt);
}

TEST(CurveEvaluation, EndsMidpointsAndMonotonicity) {
  // Both points lie on a line of slope 1, so x 0.5 gives 0.3 + 0.3 = 0.6. Outside the points the
  // nearest end value is held, which gives 0.3 at x 0.1.
  const CurvePoints two{{0.2f, 0.3f}, {0.8f, 0.9f}};
  EXPECT_FLOAT_EQ(evaluate_curve(two, 0.1f), 0.3f);
  EXPECT_FLOAT_EQ(evaluate_curve(two, 0.5f), 0.6f);
  EXPECT_FLOAT_EQ(evaluate_curve(two, 0.9f), 0.9f);
  // Without points the curve returns its input; a single point gives its y everywhere.
  EXPECT_FLOAT_EQ(evaluate_curve({}, 0.4f), 0.4f);
  EXPECT_FLOAT_EQ(evaluate_curve({{0.5f, 0.7f}}, 0.1f), 0.7f);

  // Steep then flat: unrescaled tangents would overshoot past the plateau.
  const CurvePoints sets[] = {
      {{0, 0}, {0.1f, 0.9f}, {0.5f, 0.95f}, {1, 1}},
      {{0, 1}, {0.05f, 0.1f}, {0.9f, 0.05f}, {1, 0}},
      {{0, 0}, {0.3f, 0.3f}, {0.35f, 0.9f}, {0.4f, 0.9f}, {1, 1}},
  };
  for (const auto& set : sets) {
    // The end points tell the direction, as the second set falls from 1 to 0. The 1e-6 slack below
    // allows for float rounding between neighbouring samples.
    const bool rising = set.back().y >= set.front().y;
    float prev = evaluate_curve(set, 0.0f);
    for (int i = 1; i <= 1000; ++i) {
      float y = evaluate_curve(set, static_cast<float>(i) / 1000.0f);
      if (rising) {
        EXPECT_GE(y, prev - 1e-6f) << i;
      } else {
        EXPECT_LE(y, prev + 1e-6f) << i;
      }
      prev = y;
    }
    // Each segment must also stay between the y values of its own two points. In the third set
    // this forces the stretch from x 0.35 to 0.4 to stay flat at 0.9. Writing k + 1 < size()
    // avoids the unsigned wrap that size() - 1 has on an empty set.
    for (std::size_t k = 0; k + 1 < set.size(); ++k) {
      float lo = std::min(set[k].y, set[k + 1].y), hi = std::max(set[k].y, set[k + 1].y);
      for (int i = 0; i <= 50; ++i) {
        float x = set[k].x + (set[k + 1].x - set[k].x) * static_cast<float>(i) / 50.0f;
        float y = evaluate_curve(set, x);
        EXPECT_GE(y, lo - 1e-5f);
        EXPECT_LE(y, hi + 1e-5f);
      }
    }
  }
}

TEST(CurveEvaluation, HueCurveWraps) {
  // Hue is circular, so whole turns must not matter: 1.25 and -0.75 both land on 0.25, and 1
  // equals 0.
  const CurvePoints c{{0.1f, 0.5f}, {0.9f, -0.5f}};
  EXPECT_FLOAT_EQ(evaluate_hue_curve(c, 1.0f, 0), evaluate_hue_curve(c, 0.0f, 0));
  EXPECT_FLOAT_EQ(evaluate_hue_curve(c, 1.25f, 0), evaluate_hue_curve(c, 0.25f, 0));
  EXPECT_FLOAT_EQ(evaluate_hue_curve(c, -0.75f, 0), evaluate_hue_curve(c, 0.25f, 0));
  // With no points the third argument is returned, here 0.25, unlike evaluate_curve, which returns
  // x.
  EXPECT_FLOAT_EQ(evaluate_hue_curve({}, 0.3f, 0.25f), 0.25f);
  EXPECT_FLOAT_EQ(evaluate_hue_curve({{0.4f, -0.2f}}, 0.9f, 0), -0.2f);
}

TEST(CurveTables, IdentityWithoutCurves) {
  const CurvePoints diagonal{{0, 0}, {1, 1}};
  for (const auto& lut : {rgb_curves_lut(std::nullopt, std::nullopt, std::nullopt, std::nullopt),
                          rgb_curves_lut(diagonal, diagonal, diagonal, diagonal)}) {
    // Entry k stands for x = k / 32, so the table runs from 0 to exactly 1. Each entry has four
    // lanes: red, green, blue and an unused zero.
    for (std::size_t k = 0; k < kLutEntries; ++k) {
      const float x = static_cast<float>(k) / 32.0f;
      EXPECT_FLOAT_EQ(lut[4 * k], x);
      EXPECT_FLOAT_EQ(lut[4 * k + 1], x);
      EXPECT_FLOAT_EQ(lut[4 * k + 2], x);
      EXPECT_EQ(lut[4 * k + 3], 0.0f);
    }
  }
  // The neutral hue entry is a shift of 0 and two factors of 1, so that absent curves change
  // nothing.
  auto hue = hue_curves_lut(std::nullopt, std::nullopt, std::nullopt);
  for (std::size_t k = 0; k < kLutEntries; ++k) {
    EXPECT_EQ(hue[4 * k], 0.0f);
    EXPECT_EQ(hue[4 * k + 1], 1.0f);
    EXPECT_EQ(hue[4 * k + 2], 1.0f);
    EXPECT_EQ(hue[4 * k + 3], 0.0f);
  }
}

TEST(CurveTables, MasterThenChannels) {
  // The master lifts blacks and lowers whites; the red curve inverts what the master gives.
  auto master = unit(R"("0,0.2,1,0.8")");
  auto red = unit(R"("0,1,1,0")");
  auto lut = rgb_curves_lut(master, red, std::nullopt, std::nullopt);
  // Lane 1 has no curve of its own and shows the master alone: 0.2, 0.8 and, halfway, 0.5. Lane 0
  // gives one minus that, so 0.2 becomes 0.8 at the first entry.
  EXPECT_FLOAT_EQ(lut[1], 0.2f);
  EXPECT_FLOAT_EQ(lut[4 * 32 + 1], 0.8f);
  EXPECT_FLOAT_EQ(lut[4 * 16 + 1], 0.5f);
  EXPECT_NEAR(lut[0], 0.8f, 1e-6f);
  EXPECT_NEAR(lut[4 * 32], 0.2f, 1e-6f);
  EXPECT_FLOAT_EQ(lut[4 * 32 + 2], 0.8f);
}

TEST(CurveTables, HueTable) {
  auto range = [](std::string_view text) { return parse_curve_points(parsed(text), -1.0f, 1.0f); };
  auto wave = hue_curves_lut(range(R"("0.1,0.5,0.9,-0.5")"), std::nullopt, std::nullopt);
  // A curve value of 1 means 180 degrees, so 22.5 is a value of 0.125. The first and last entries
  // agree because hue 1 wraps to hue 0.
  EXPECT_NEAR(wave[0], 22.5f, 1e-4f);
  EXPECT_NEAR(wave[4 * 32], 22.5f, 1e-4f);
  EXPECT_NEAR(wave[4 * 16], 0.0f, 1e-4f);

  // The flat curves show each lane's scale: 0.5 * 180 = 90 degrees, then 1 + -1 = 0 and 1 + 1 = 2
  // for the two factors.
  auto flat = hue_curves_lut(range(R"("0.2,0.5,0.7,0.5")"), range(R"("0,-1,1,-1")"), range(R"("0,1,1,1")"));
  for (std::size_t k = 0; k < kLutEntries; ++k) {
    EXPECT_FLOAT_EQ(flat[4 * k], 90.0f) << k;
    EXPECT_EQ(flat[4 * k + 1], 0.0f) << k;
    EXPECT_FLOAT_EQ(flat[4 * k + 2], 2.0f) << k;
  }
  // The hue shift is limited to half a turn either way.
  auto big = hue_curves_lut(CurvePoints{{0, 3}, {1, 3}}, std::nullopt, std::nullopt);
  // The points are built directly because the parser would already have clamped 3 to 1. Unlimited,
  // the shift would be 540 degrees.
  EXPECT_FLOAT_EQ(big[0], 180.0f);
}

}  // namespace
}  // namespace render_resolve
