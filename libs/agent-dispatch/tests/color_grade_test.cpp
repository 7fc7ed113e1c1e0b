// Colour adjustments and grades: the amount rules, the control table and the grades' numbers.
#include <gtest/gtest.h>

#include <cmath>

#include "agent-dispatch/handlers/color_grade.h"
#include "family_test_support.h"

using namespace agent_dispatch;
using family_test::kSel;
using family_test::params;
using family_test::route;

namespace {

// Builds the expected reply for element e1. The value and list go in as raw JSON text and the
// reply is compared as text, so a whole number must be written "1.0", the way the router prints
// it.
std::string adjust(const char* control, const char* value, const char* list, bool persist) {
  std::string out = std::string(R"({"ok":true,"code":"ok","planned":{"kind":"adjustColor","element_id":"e1","adjustment":")") +
                    control + R"(","value":)" + value;
  // An empty list leaves the key out altogether, as for a control without an approximation; it
  // does not stand for "[]".
  if (*list) out += std::string(R"(,"color_adjustments":)") + list;
  return out + R"(,"persist_metadata":)" + (persist ? "true" : "false") + "}}";
}
// The params must be JSON with its keys in alphabetical order and its floats as printed, since the
// comparison is by text.
std::string grade(const char* type, const char* p) {
  return std::string(R"({"ok":true,"code":"ok","planned":{"kind":"applyColorGrade","element_id":"e1","grade_type":")") +
         type + R"(","params":)" + p + "}}";
}
}  // namespace

TEST(ColorGrade, AmountRules) {
  // The amount is returned as given, neither scaled nor bounded: 20 stays 20 and -2 stays -2. true
  // and null pass on to the next key. Without a usable number the result depends on what else was
  // sent: nothing, an elementId alone or an empty mode gives 0, while a mode of "auto" gives 0.15.
  struct Row {
    const char* params;
    double amount;
  } rows[] = {
      {R"({"value":20})", 20},
      {R"({"value":" 0.4 "})", 0.4},
      {R"({"value":"abc","amount":0.5})", 0.15},  // an unreadable text ends the search
      {R"({"value":"inf","amount":0.5})", 0.15},
      {R"({"value":"  ","amount":0.5})", 0.5},  // a blank text passes on
      {R"({"value":true,"amount":"x","intensity":"0.7"})", 0.7},
      {R"({"value":null,"amount":-2})", -2},
      {R"({"elementId":"e1"})", 0},
      {R"({"elementId":"e1","mode":"auto"})", 0.15},
      {R"({"mode":""})", 0},
      {"{}", 0},
  };
  for (const auto& r : rows) EXPECT_EQ(adjustment_amount(params(r.params)), r.amount) << r.params;

  // 3 is kept as a fraction, while -3.5 is taken as a percentage and divided by 100. The sign
  // plays no part in that choice, and numbers in text are treated alike.
  EXPECT_EQ(param_fraction(params(R"({"k":3})"), "k"), 3.0);
  EXPECT_EQ(param_fraction(params(R"({"k":-3.5})"), "k"), -0.035);
  EXPECT_EQ(param_fraction(params(R"({"k":"50"})"), "k"), 0.5);
  // Unreadable text gives no value instead of 0, so a caller can tell it from a real zero.
  EXPECT_FALSE(param_fraction(params(R"({"k":"x"})"), "k"));

  // Blank text and an empty array are passed over, and the first usable value comes back
  // untouched, with its outer spaces.
  EXPECT_EQ(first_points_param(params(R"({"a":"  ","b":[],"c":" 0,1 "})"), {"a", "b", "c"})->dump(), R"(" 0,1 ")");
  EXPECT_EQ(first_points_param(params(R"({"a":{},"b":[0,1]})"), {"a", "b"})->dump(), "[0,1]");
  // A bare number is not a list of points, and a missing key does not help either, so there is no
  // result.
  EXPECT_FALSE(first_points_param(params(R"({"a":5})"), {"a", "b"}));

  // Curves are sent as comma-separated text. The numbers lose trailing zeros and rounding noise,
  // so 0.25 - 0.15 * 0.15 prints as "0.2275", and a small one is written out without an exponent.
  for (auto [v, text] : std::initializer_list<std::pair<double, const char*>>{
           {1.0, "1"}, {0.0, "0"}, {0.2275, "0.2275"}, {0.25 - 0.15 * 0.15, "0.2275"}, {-0.15, "-0.15"}, {1e-7, "0.0000001"}})
    EXPECT_EQ(curve_number(v), text);
}

TEST(ColorGrade, ControlsAndSimpleAdjustments) {
  const DispatchContext none;
  // The reply field stays null here: the expected texts are built at run time and stand in
  // replies, paired by position. A row added to one array needs its partner at the same index in
  // the other.
  const family_test::Row rows[] = {
      {"adjust_brightness", R"({"value":20})", &kSel, nullptr},
      {"adjust_exposure", R"({"value":1})", &kSel, nullptr},
      {"adjust_shadows", R"({"amount":0.4})", &kSel, nullptr},
      {"adjust_hue", R"({"value":1})", &kSel, nullptr},
      {"adjust_whites", R"({"value":1})", &kSel, nullptr},
      {"adjust_sparkle", "{}", &kSel, nullptr},
      {"adjust_contrast", R"({"elementId":"e1"})", &kSel, nullptr},
      {"adjust_contrast", R"({"value":"abc","amount":0.5})", &kSel, nullptr},
      {"adjust_saturation", R"({"value":3})", &kSel, nullptr},
      {"adjust_saturation", R"({"value":-20})", &kSel, nullptr},
      {"adjust_", "{}", &kSel, nullptr},
      {"adjust_auto_white_balance", "{}", &kSel, nullptr},
  };
  // The amount is first made a fraction, so 20 becomes 0.2, then weighted by the control: shadows
  // 0.4 times -0.5 gives brightness -0.2. Brightness, contrast and saturation map to their own
  // channel with persist_metadata false. The other controls set it to true, whether they borrow a
  // channel or, like whites, have none.
  const std::string replies[] = {
      adjust("brightness", "0.2", R"([{"channel":"brightness","value":0.2}])", false),
      adjust("exposure", "1.0", R"([{"channel":"brightness","value":0.35}])", true),
      adjust("shadows", "0.4", R"([{"channel":"brightness","value":-0.2}])", true),
      adjust("hue", "1.0", R"([{"channel":"saturation","value":0.4}])", true),
      adjust("whites", "1.0", "", true),
      adjust("sparkle", "0.0", "", true),
      adjust("contrast", "0.0", R"([{"channel":"contrast","value":0.0}])", false),
      adjust("contrast", "0.15", R"([{"channel":"contrast","value":0.15}])", false),
      adjust("saturation", "3.0", R"([{"channel":"saturation","value":3.0}])", false),  // 3 is no percentage
      adjust("saturation", "-0.2", R"([{"channel":"saturation","value":-0.2}])", false),
      adjust("", "0.0", "", true),
      adjust("auto_white_balance", "0.0", "", true),
  };
  for (std::size_t i = 0; i < std::size(rows); ++i)
    EXPECT_EQ(route(rows[i].tool, rows[i].params, *rows[i].ctx), replies[i]) << rows[i].tool << " " << rows[i].params;

  // The mode is the name without "adjust_". The prefix matters: adjust_auto_white_balance, in the
  // rows above, is planned as an ordinary adjustment instead.
  EXPECT_EQ(route("auto_white_balance", "{}", kSel),
            R"({"ok":true,"code":"ok","planned":{"kind":"autoColorGrade","element_id":"e1","mode":"auto_white_balance"}})");
  EXPECT_EQ(route("adjust_auto_levels", "{}", kSel),
            R"({"ok":true,"code":"ok","planned":{"kind":"autoColorGrade","element_id":"e1","mode":"auto_levels"}})");
  // Refused even with an element selected, so the caller gets a reason instead of a plan.
  EXPECT_EQ(route("adjust_sat_vs_sat", "{}", kSel),
            R"({"ok":false,"code":"unsupported","message":"adjust_sat_vs_sat is not implemented: no renderer shader exists for this curve domain"})");
  EXPECT_EQ(route("adjust_luma_vs_sat", "{}", kSel),
            R"({"ok":false,"code":"unsupported","message":"adjust_luma_vs_sat is not implemented: no renderer shader exists for this curve domain"})");
  // The element is tested before anything else: without one, even an unsupported curve reports
  // missing_selection.
  for (const char* n : {"adjust_sat_vs_sat", "auto_white_balance", "adjust_brightness"})
    EXPECT_EQ(route(n, R"({"value":1})", none), R"({"ok":false,"code":"missing_selection","message":"No element selected"})") << n;

  // Shows the first entry or "-" for none. With an amount of 1 the printed value is the control's
  // weight itself.
  auto approx = [](const char* c, double a) {
    auto v = approximate_color_adjustment(c, a);
    return v.empty() ? std::string("-") : v[0].channel + " " + std::to_string(v[0].value);
  };
  EXPECT_EQ(approx("temperature", 1), "saturation 0.400000");
  EXPECT_EQ(approx("sharpness", 1), "contrast 0.350000");
  EXPECT_EQ(approx("highlights", 1), "brightness 0.500000");
  EXPECT_EQ(approx("shadows", 1), "brightness -0.500000");
  EXPECT_EQ(approx("levels", 1), "-");
}

// The tone grades start from neutral values: lift 0, gamma 1, gain 1. A master gamma is a power of
// two, so 50 becomes 0.5 and then 1.414..., while a channel's gamma is added to 1, so gammaG 10
// gives 1.1. Results are bounded: lift -3 ends at -1 and gain 300 at 2. The wheels halve shadows
// and highlights, and missing midtones fall back to the general amount, here 0.15, giving 2 to the
// power 0.15.
TEST(ColorGrade, GradesAgainstWorkedValues) {
  // Points from the caller are passed on unread. Without them a hue curve is flat at the amount,
  // held to -1 at the low end. The RGB master curve moves its middle points by 0.15 times the
  // amount: at 0.8 they become 0.25 - 0.12 = 0.13 and 0.75 + 0.12 = 0.87. At -3 they stop at 0.45
  // and 0.55, so the curve still rises.
  struct Row {
    const char* tool;
    const char* params;
    // For HSL, a hue of 0.5 is scaled to 90 degrees and 270 is cut to 180. Saturation and
    // luminance are added to 1 and bounded: -150 ends at 0 and 900 at 3. Without a saturation, the
    // general amount takes its place, so the default 0.15 gives 1.15 and a value of 0 gives 1.0.
    std::string reply;
  } rows[] = {
      {"adjust_lift_gamma_gain", R"({"gamma":50})", grade("lift-gamma-gain", R"({"gain":1.0,"gamma":1.4142135623730951,"lift":0.0})")},
      {"adjust_lift_gamma_gain", R"({"gainR":0.2,"liftB":"-0.1","gammaG":10})",
       grade("lift-gamma-gain", R"({"gain":1.0,"gainR":1.2,"gamma":1.0,"gammaG":1.1,"lift":0.0,"liftB":-0.1})")},
      {"adjust_lift_gamma_gain", R"({"lift":-3,"gain":300,"value":0.9})", grade("lift-gamma-gain", R"({"gain":2.0,"gamma":1.0,"lift":-1.0})")},
      {"adjust_color_wheels", R"({"elementId":"e1","highlights":1})", grade("lift-gamma-gain", R"({"gain":1.5,"gamma":1.109569472067845,"lift":0.0})")},
      {"adjust_color_wheels", R"({"shadows":-100,"midtones":3})", grade("lift-gamma-gain", R"({"gain":1.0,"gamma":2.0,"lift":-0.5})")},
      {"adjust_hue_vs_sat", R"({"points":"0,0,1,1"})", grade("hue-curves", R"({"hueVsSat":"0,0,1,1"})")},
      {"adjust_hue_vs_sat", R"({"points":[]})", grade("hue-curves", R"({"hueVsSat":"0,0.15,0.5,0.15,1,0.15"})")},
      {"adjust_hue_vs_hue", "{}", grade("hue-curves", R"({"hueVsHue":"0,0,0.5,0,1,0"})")},
      {"adjust_hue_vs_luma", R"({"value":-2,"curve":[1]})", grade("hue-curves", R"({"hueVsLuma":[1]})")},
      {"adjust_hue_vs_luma", R"({"value":-2})", grade("hue-curves", R"({"hueVsLuma":"0,-1,0.5,-1,1,-1"})")},
      {"adjust_curves_rgb", R"({"elementId":"e1"})", grade("curves-rgb", R"({"master":"0,0,0.25,0.25,0.75,0.75,1,1"})")},
      {"adjust_curves_rgb", R"({"redPoints":[0,0,1,1]})",
       grade("curves-rgb", R"({"master":"0,0,0.25,0.2275,0.75,0.7725,1,1","red":[0,0,1,1]})")},
      {"adjust_curves_rgb", R"({"redPoints":[0,0,1,1],"intensity":80})",
       grade("curves-rgb", R"({"intensity":0.8,"master":"0,0,0.25,0.13,0.75,0.87,1,1","red":[0,0,1,1]})")},
      {"adjust_curves_rgb", R"({"value":1})", grade("curves-rgb", R"({"master":"0,0,0.25,0.1,0.75,0.9,1,1"})")},
      {"adjust_curves_rgb", R"({"value":-3,"master":" ","blue":"x","green":[2]})",
       grade("curves-rgb", R"({"blue":"x","green":[2],"master":"0,0,0.25,0.45,0.75,0.55,1,1"})")},
      {"adjust_hsl_master", R"({"hue":0.5})", grade("hsl-secondary", R"({"hueShift":90.0,"hueWidth":360.0,"lumScale":1.0,"satScale":1.15})")},
      {"adjust_hsl_master", R"({"hue":270})", grade("hsl-secondary", R"({"hueShift":180.0,"hueWidth":360.0,"lumScale":1.0,"satScale":1.15})")},
      {"adjust_hsl_master", R"({"saturation":-150})", grade("hsl-secondary", R"({"hueShift":0.0,"hueWidth":360.0,"lumScale":1.0,"satScale":0.0})")},
      {"adjust_hsl_master", R"({"lightness":0.5,"luminance":"x","value":0})",
       grade("hsl-secondary", R"({"hueShift":0.0,"hueWidth":360.0,"lumScale":1.5,"satScale":1.0})")},
      {"adjust_hsl_master", R"({"luminance":900})", grade("hsl-secondary", R"({"hueShift":0.0,"hueWidth":360.0,"lumScale":3.0,"satScale":1.15})")},
  };
  for (const auto& r : rows) EXPECT_EQ(route(r.tool, r.params, kSel), r.reply) << r.tool << " " << r.params;
}
