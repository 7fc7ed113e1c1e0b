// Non-finite numbers never enter a written command: producers check with find_non_finite.

#include <gtest/gtest.h>

#include <limits>

#include "helpers.h"

namespace editor_protocol {
namespace {

// Commands holding NaN or an infinity go to find_non_finite, which must return the path of the
// first such number, or nullopt when there is none. The first test compares those paths across
// nested structs, free JSON values and batches. The second writes such commands with to_text and
// reads them back, to show what is lost when the check is skipped.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(FiniteCheck, NamesTheField) {
  struct Case {
    EditorCommand cmd;
    std::optional<std::string> want;
  };
  SetSpeedCurveParams curve = testing::speed_curve("t", "e");
  curve.rate = kNaN;
  SetSpeedCurveParams ramp = testing::speed_curve("t", "e");
  // The first point is finite and has no ease, so the path must carry index 1 for the point and
  // index 2 for the infinite third ease value.
  ramp.speedRamp = std::vector<SpeedRampPoint>{{0, 1, std::nullopt},
                                               {0.5, 1, std::array<double, 4>{0, 0, kInf, 1}}};
  SetSpeedCurveParams ramp_speed = testing::speed_curve("t", "e");
  ramp_speed.speedRamp = std::vector<SpeedRampPoint>{{0, -kInf, std::nullopt}};
  UpdateProjectSettingsParams blur;
  blur.background = Background{project_model::BackgroundBlur{kNaN}};
  UpdateProjectSettingsParams color;
  color.background = Background{project_model::BackgroundColor{"#000"}};
  ApplyEffectParams fx{"t", "e", "blur", {}};
  fx.params["list"] = json::Value::array({1, json::Value(kInf)});
  AddTextParams text{std::nullopt, 0, 1, "x", {}};
  text.style["shadow"] = {{"x", 1.0}, {"y", kNaN}};

  // One path comes back even when two numbers are bad: the freeze frame with NaN and infinity
  // yields sourceTimeSeconds, the earlier member. Each batch level adds its own
  // payload.commands[i], so a bad speed in the inner batch, which stands second in the outer one,
  // is reached through commands[1] and then commands[0].
  Case cases[] = {
      {make_command(ChangeSpeedParams{"t", "e", 2.0}), std::nullopt},
      {make_command(ChangeSpeedParams{"t", "e", kNaN}), "payload.speed"},
      {make_command(ChangeSpeedParams{"t", "e", -kInf}), "payload.speed"},
      {make_command(curve), "payload.rate"},
      {make_command(ramp), "payload.speedRamp[1].ease[2]"},
      {make_command(ramp_speed), "payload.speedRamp[0].speed"},
      {make_command(FreezeFrameParams{"t", "e", 1, kInf}), "payload.holdDurationSeconds"},
      {make_command(FreezeFrameParams{"t", "e", kNaN, kInf}), "payload.sourceTimeSeconds"},
      {make_command(AddKeyframeParams{"t", "e", "p", 0, kNaN, std::nullopt}), "payload.value"},
      {make_command(blur), "payload.background.blurIntensity"},
      {make_command(color), std::nullopt},
      {make_command(fx), "payload.params.list[1]"},
      {make_command(text), "payload.style.shadow.y"},
      {make_command(BatchParams{{make_command(CloseGapParams{"t"}),
                                 make_command(BatchParams{{make_command(ChangeSpeedParams{"t", "e", kNaN})}})}}),
       "payload.commands[1].payload.commands[0].payload.speed"},
      {make_command(BatchParams{{make_command(CloseGapParams{"t"})}}), std::nullopt},
  };
  // A failing case can still be printed, because to_text writes a non-finite number as null.
  for (const Case& c : cases) EXPECT_EQ(find_non_finite(c.cmd), c.want) << to_text(c.cmd);
}

// What the check guards against: the writer turns the number into null, which reads back as a
// failure for a required number and as a lost setting for an optional one.
TEST(FiniteCheck, WhatANonFiniteNumberWouldBecome) {
  std::string speed = to_text(make_command(ChangeSpeedParams{"t", "e", kNaN}));
  EXPECT_EQ(testing::outcome(speed), "!invalid type: null, expected f64");
  SetSpeedCurveParams curve = testing::speed_curve("t", "e");
  curve.rate = kInf;
  std::string rate = to_text(make_command(curve));
  EXPECT_EQ(rate, R"({"type":"setSpeedCurve","payload":{"trackId":"t","elementId":"e","rate":null}})");
  // An optional rate takes null as unset, so this read succeeds and the infinity disappears
  // without an error, unlike the required speed above.
  EXPECT_EQ(std::get<SetSpeedCurveParams>(testing::read_ok(rate).payload).rate, std::nullopt);
  EXPECT_TRUE(find_non_finite(make_command(curve)).has_value());
}

}  // namespace
}  // namespace editor_protocol
