/*
 * Runs set_speed_curve over a table of clips and settings and compares the new duration and the
 * stored retime as one string. The handler keeps the stretch of source material fixed: the old
 * retime converts the duration to a source span, and the new retime converts that span back. A
 * retime that ends up neutral is removed altogether. Errors must leave the tracks as they were.
 */
#include <gtest/gtest.h>

#include "editor-commands/handlers.h"
#include "scene_builder.h"

namespace {

using namespace scene_builder;
namespace ec = editor_commands;
namespace ep = editor_protocol;

// Elements of a kind that matches neither branch come back unchanged, without an error.
pm::TimelineElement with_retime(pm::TimelineElement e, pm::RetimeConfig r) {
  if (auto* v = e.visual()) v->retime = std::move(r);
  if (auto* a = std::get_if<pm::AudioElement>(&e.kind)) a->retime = std::move(r);
  return e;
}

// Returns a reference into the element, so the element must outlive it. std::get throws for a kind
// that is neither visual nor audio.
const std::optional<pm::RetimeConfig>& retime_of(const pm::TimelineElement& e) {
  if (auto* v = e.visual()) return v->retime;
  return std::get<pm::AudioElement>(e.kind).retime;
}

std::string retime_json(const pm::TimelineElement& e) {
  const auto& r = retime_of(e);
  if (!r) return "none";
  std::string out;
  json::Writer w(out);
  pm::write_retime(w, *r);
  return out;
}

// Speed rises from 1 at the start of the clip to 2 at its end.
std::vector<pm::SpeedRampPoint> two_points() { return {{0, 1, {}}, {1, 2, {}}}; }

struct CurveCase {
  const char* what;
  pm::TimelineElement element;
  ep::SetSpeedCurveParams params;  // trackId and elementId are filled in
  std::string expected;            // "duration retime", or the error
};

TEST(SetSpeedCurve, Table) {
  // The fields are positional: rate, pitch flag, curve name, ramp points.
  const pm::RetimeConfig rate2{2.0, {}, {}, {}};
  const pm::RetimeConfig ramped{1.0, {}, {}, two_points()};
  const pm::RetimeConfig pitched{2.0, true, {}, {}};
  auto params = [](std::optional<double> rate, std::optional<std::string> curve = {},
                   std::optional<std::vector<pm::SpeedRampPoint>> ramp = {},
                   std::optional<bool> pitch = {}) {
    return ep::SetSpeedCurveParams{"", "", rate, std::move(curve), std::move(ramp), pitch};
  };
  // Under the ramp, time per unit of source averages ln 2, about 0.693, so 1,000,000 becomes
  // 693,145. Removing it goes the other way: 1,000,000 / 0.693145 gives 1,442,699. In the bullet
  // case, 500,000 at rate 2 is a source span of 1,000,000, which the curve stretches to 3,000,000.
  const CurveCase cases[] = {
      {"rate 2 halves the length", video("c", 0, 1'000'000), params(2.0), R"(500000 {"rate":2.0})"},
      {"back to rate 1: neutral, removed", with_retime(video("c", 0, 500'000), rate2), params(1.0),
       "1000000 none"},
      {"rate 10 is stored as 3", video("c", 0, 3'000'000), params(10.0), R"(1000000 {"rate":3.0})"},
      {"rate -1 is 1: neutral", video("c", 0, 1'000'000), params(-1.0), "1000000 none"},
      {"rate 0 is 1 here", audio("c", 0, 1'000'000), params(0.0), "1000000 none"},
      {"pitch kept at rate 1: not neutral", video("c", 0, 1'000'000), params(1.0, {}, {}, true),
       R"(1000000 {"maintainPitch":true,"rate":1.0})"},
      {"pitch false removes the key", with_retime(video("c", 0, 500'000), pitched),
       params({}, {}, {}, false), R"(500000 {"rate":2.0})"},
      {"a curve replaces a ramp", with_retime(video("c", 0, 1'000'000), ramped), params({}, "hero"),
       R"(1520934 {"rate":1.0,"speedCurve":"hero"})"},
      {"an empty ramp removes a ramp-only retime", with_retime(video("c", 0, 1'000'000), ramped),
       params({}, {}, std::vector<pm::SpeedRampPoint>{}), "1442699 none"},
      {"linear with a ramp keeps the ramp", video("c", 0, 1'000'000),
       params({}, "linear", two_points()),
       R"(693145 {"rate":1.0,"speedRamp":[{"speed":1.0,"time":0.0},{"speed":2.0,"time":1.0}]})"},
      {"Linear is stored as given, neutral at rate 1", video("c", 0, 1'000'000),
       params({}, "Linear"), "1000000 none"},
      {"Linear at rate 2 is kept", video("c", 0, 1'000'000), params(2.0, "Linear"),
       R"(500000 {"rate":2.0,"speedCurve":"Linear"})"},
      {"montage on an audio clip", audio("c", 0, 1'000'000), params({}, "montage"),
       R"(656893 {"rate":1.0,"speedCurve":"montage"})"},
      {"bullet keeps the source span", with_retime(video("c", 0, 500'000), rate2),
       params(1.0, "bullet"), R"(3000000 {"rate":1.0,"speedCurve":"bullet"})"},
      {"a zero duration becomes 1", video("c", 0, 0), params(2.0), R"(1 {"rate":2.0})"},
      {"an unknown preset", video("c", 0, 1'000'000), params(2.0, "zoom"),
       "error: set_speed_curve: unknown preset 'zoom' (linear|montage|hero|bullet)"},
      {"an image is not retimable", image("c", 0, 1'000'000), params(2.0),
       "error: set_speed_curve: c is not a retimable clip (video/audio only)"},
      {"a text is not retimable, before the preset check", text("c", 0, 1'000'000),
       params(2.0, "zoom"), "error: set_speed_curve: c is not a retimable clip (video/audio only)"},
  };
  for (const CurveCase& c : cases) {
    Env env;
    // The second clip shows that only c is edited. It overlaps c on purpose of the setup alone:
    // the handler neither moves it nor objects.
    pm::SceneTracks tracks = scene({}, video_track("main", {c.element, video("other", 0, 10)}));
    const pm::SceneTracks before = tracks;
    ep::SetSpeedCurveParams p = c.params;
    p.trackId = "main";
    p.elementId = "c";
    auto out = ec::set_speed_curve(tracks, p, env.ctx);
    // Error cases end here, after the comparison with the copy has shown that nothing was changed
    // before the refusal.
    if (!out) {
      EXPECT_EQ(selection(out), c.expected) << c.what;
      EXPECT_EQ(tracks, before) << c.what;
      continue;
    }
    EXPECT_EQ(selection(out), "[main/c]") << c.what;
    const auto& e = find(tracks.main, "c");
    EXPECT_EQ(std::to_string(e.duration()) + " " + retime_json(e), c.expected) << c.what;
    // Takes the layout from the other clip to the end, so that clip must still be last, with its
    // start and length intact.
    EXPECT_EQ(layout(tracks.main).substr(layout(tracks.main).find("video:other")),
              "video:other@0+10")
        << c.what;
  }
}

TEST(SetSpeedCurve, NotFound) {
  Env env;
  pm::SceneTracks tracks = scene({}, video_track("main", {video("c", 0, 10)}));
  // A missing element and a missing track give the same form of message, naming both ids.
  EXPECT_EQ(selection(ec::set_speed_curve(tracks, {"main", "x", 2.0, {}, {}, {}}, env.ctx)),
            "error: element not found: x on main");
  EXPECT_EQ(selection(ec::set_speed_curve(tracks, {"zz", "c", 2.0, {}, {}, {}}, env.ctx)),
            "error: element not found: c on zz");
}

}  // namespace
