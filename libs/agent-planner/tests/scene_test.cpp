// The reference resolver and the number reader: the words of a request against what the person
// sees, and the times, factors, formats, colours and names the words give.
#include <gtest/gtest.h>

#include "agent-planner/amounts.h"
#include "agent-planner/scene.h"
#include "agent-planner/scene_plan.h"
#include "agent-planner/unicode.h"

using namespace agent_planner;

namespace {

constexpr SceneTicks S = 1'000'000;

// Two clips on the main track, a third on an overlay, a title, the logo and the music.
json::Value context(std::vector<std::string> selection = {"v1"}, SceneTicks playhead = 0) {
  auto el = [](const char* id, const char* kind, const char* track, const char* track_kind, SceneTicks s, SceneTicks e,
               const char* label) {
    return json::Value{{"id", id}, {"kind", kind}, {"trackId", track}, {"trackKind", track_kind}, {"start", s}, {"end", e},
                         {"label", label}};
  };
  json::Value elements = {el("t1", "text", "tt", "overlay", 0, 3 * S, "Summer trip"),
                            el("logo", "image", "ov", "overlay", 0, 8 * S, "logo.png"),
                            el("v3", "video", "ov2", "overlay", 2 * S, 3 * S, "Sunset Drone.MOV"),
                            el("v1", "video", "main", "main", 0, 4 * S, "beach.mp4"),
                            el("v2", "video", "main", "main", 4 * S, 8 * S, "clip2.mp4"),
                            el("a1", "audio", "ta", "audio", 0, 8 * S, "music.mp3"),
                            el("r", "image", "ov3", "overlay", 8 * S, 9 * S, "red.png [speed=2] [fade_out=1]")};
  return json::Value{{"scene", {{"elements", elements}, {"selection", selection}, {"playhead", playhead}}}};
}

std::string resolved(const char* said, Want want, std::vector<std::string> selection = {"v1"}, SceneTicks playhead = 0) {
  const json::Value c = context(std::move(selection), playhead);
  auto view = read_scene_view(&c);
  EXPECT_TRUE(view);
  Resolved r = resolve_targets(lower(said), *view, want);
  if (!r.missing.empty()) return "missing: " + r.missing;
  std::string out;
  for (auto* e : r.targets) out += (out.empty() ? "" : ",") + e->id;
  return out;
}

TEST(Resolver, WordsNameWhatThePersonSees) {
  struct Case {
    const char* said;
    Want want;
    const char* expect;
    std::vector<std::string> selection = {"v1"};
  };
  const Case cases[] = {
      // The words win over the selection.
      {"delete the second clip", Want::Any, "v2"},
      {"delete the 2nd one", Want::Any, "v2"},
      {"fade out the last clip", Want::Any, "v2"},
      {"trim the third clip", Want::Any, "v3"},
      {"delete the fourth clip", Want::Any, "missing: there is no fourth clip"},
      {"fade in the first title", Want::Any, "t1"},
      {"delete the second title", Want::Any, "missing: there is no second title"},
      {"swap the first and second clips", Want::Any, "v1,v2"},
      // Names and file names, with or without the extension, in any case.
      {"speed up clip2 by 2x", Want::Clip, "v2"},
      {"make Beach brighter", Want::Clip, "v1"},
      {"blur sunset drone", Want::Clip, "v3"},
      {"mute beach.mp4", Want::Sound, "v1"},
      {"make red black and white", Want::Clip, "r"},  // the name without the editor's tags
      {"delete clip 2", Want::Any, "v2"},
      {"delete clip 9", Want::Any, "missing: there is no clip 9"},
      // A number with a unit after the noun is an amount, not the clip's number.
      {"loop the clip 3 times", Want::Any, "v1"},
      {"make the video 6 seconds long", Want::Any, "v1"},
      {"trim clip 2 to 1.5 s", Want::Any, "v2"},
      {"scale the clip 50%", Want::Clip, "v1"},
      // Kinds.
      {"fade out the music", Want::Any, "a1"},
      {"turn the audio down", Want::Sound, "a1"},
      {"make the title red", Want::Text, "t1"},
      {"put the logo top right", Want::Clip, "logo"},
      {"blur the picture", Want::Clip, "logo"},
      // Groups.
      {"add a crossfade between the two clips", Want::Clip, "v1,v2"},
      {"make both black and white", Want::Clip, "v1,v2", {"v2"}},
      {"make all the clips brighter", Want::Clip, "v1,v2,v3"},
      {"remove all the titles", Want::Any, "t1"},
      // The clips' sound is not the music's; what "but" or "except" names is left out.
      {"mute all the video clips", Want::Sound, "v3,v1,v2"},
      {"mute everything except the music", Want::Sound, "v3,v1,v2"},
      {"mute all the clips but keep beach.mp4", Want::Sound, "v3,v2"},
      // "this", "it", "the clip", and nothing named: the selection.
      {"mute it", Want::Sound, "v2", {"v2"}},
      {"make this clip black and white", Want::Clip, "v2", {"v2"}},
      {"reverse the clip", Want::Clip, "v1"},
      // The selection does not fit the action: the one element that does.
      {"make it red", Want::Text, "t1", {"v1"}},
      // A name of another kind than the action takes does not stand in its way: "red" is a clip's
      // name and the title's colour.
      {"make the title red", Want::Text, "t1", {"v1"}},
  };
  for (const Case& c : cases) EXPECT_EQ(resolved(c.said, c.want, c.selection), c.expect) << c.said;
}

TEST(Resolver, PiecesOfASplitFileCountedWhenTheWordsCountThem) {
  auto el = [](const char* id, SceneTicks s, SceneTicks e) {
    return json::Value{{"id", id}, {"kind", "video"}, {"trackId", "main"}, {"trackKind", "main"}, {"start", s}, {"end", e},
                         {"label", "beach.mp4"}, {"mediaId", "m-beach"}};
  };
  const json::Value c{{"scene", {{"elements", {el("p1", 0, 5 * S), el("p2", 5 * S, 10 * S)}}, {"selection", json::Value::array()}}}};
  auto view = read_scene_view(&c);
  ASSERT_TRUE(view);
  auto ids = [&](const char* said) {
    std::string out;
    for (auto* e : resolve_targets(lower(said), *view, Want::Any).targets) out += (out.empty() ? "" : ",") + e->id;
    return out;
  };
  EXPECT_EQ(ids("delete the first piece of the beach clip"), "p1");
  EXPECT_EQ(ids("mute the last part of beach.mp4"), "p2");
  EXPECT_EQ(ids("delete the beach clip"), "p1,p2");  // the file, both its pieces
}

TEST(Resolver, NothingSelectedNothingNamed) {
  // The clip under the playhead stands in, the main track's before a picture over it; with no
  // clip there, the words must say which.
  EXPECT_EQ(resolved("make it brighter", Want::Clip, {}, 5 * S), "v2");
  EXPECT_EQ(resolved("reverse it", Want::Clip, {}, 20 * S), "missing: which clip it is");
  // A selection that is gone from the scene is no selection.
  EXPECT_EQ(resolved("mute it", Want::Sound, {"gone"}, 20 * S), "missing: which clip it is");
}

TEST(NumberReader, TimesAndSpans) {
  struct Case {
    const char* said;
    std::vector<double> times;
  };
  const Case times[] = {
      {"split at 5 seconds", {5}},   {"jump to 0:10", {10}},      {"cut at 1:02:03", {3723}},
      {"trim by 2s", {2}},           {"hold for 1.5 sec", {1.5}}, {"fade over 500ms", {0.5}},
      {"between 2s and 4s", {2, 4}}, {"at 2 minutes", {120}},     {"add 2 shots", {}},
      {"at 0:02.5", {2.5}},          {"in 3 secs", {3}},          {"move to 12,5 seconds", {12.5}},
  };
  for (const Case& c : times) {
    std::vector<double> got;
    for (const auto& t : read_times(lower(c.said))) got.push_back(t.seconds);
    EXPECT_EQ(got, c.times) << c.said;
  }

  struct SpanCase {
    const char* said;
    SpanSaid::Kind kind;
    double a, b;
  };
  const SpanCase spans[] = {
      {"cut the first 3 seconds", SpanSaid::Kind::First, 3, 0},
      {"remove the last 2 seconds", SpanSaid::Kind::Last, 2, 0},
      {"trim the end by 2s", SpanSaid::Kind::By, 2, 0},
      {"trim the start by 1s", SpanSaid::Kind::ByStart, 1, 0},
      {"trim to 4 seconds", SpanSaid::Kind::To, 4, 0},
      {"make it 4 seconds long", SpanSaid::Kind::To, 4, 0},
      {"keep from 1s to 3s", SpanSaid::Kind::Between, 1, 3},
      {"between 2s and 4s", SpanSaid::Kind::Between, 2, 4},
      {"take 2 seconds off the start", SpanSaid::Kind::First, 2, 0},
      {"cut 1 second off the end", SpanSaid::Kind::Last, 1, 0},
  };
  for (const SpanCase& c : spans) {
    auto s = read_span(lower(c.said));
    ASSERT_TRUE(s) << c.said;
    EXPECT_EQ(s->kind, c.kind) << c.said;
    EXPECT_EQ(s->a, c.a) << c.said;
    EXPECT_EQ(s->b, c.b) << c.said;
  }
  EXPECT_FALSE(read_span("split at 2 seconds"));
}

TEST(NumberReader, FactorsCountsAndPercentages) {
  const std::pair<const char*, std::optional<double>> factors[] = {
      {"speed up by 2x", 2.0}, {"play at 1.5x", 1.5}, {"x3 please", 3.0},        {"half speed", 0.5},
      {"slow mo", 0.5},        {"slow motion", 0.5},  {"double speed", 2.0},     {"0.25 times", 0.25},
      {"speed it up", std::nullopt}, {"the 2 xylophones", std::nullopt}};
  for (const auto& [said, want] : factors) EXPECT_EQ(read_factor(lower(said)), want) << said;
  EXPECT_EQ(read_count("loop it 3 times"), 3);
  EXPECT_EQ(read_count("repeat twice"), 2);
  EXPECT_EQ(read_percent("down by 30%"), 0.3);
  EXPECT_EQ(read_percent("to 50 percent"), 0.5);
  EXPECT_FALSE(read_percent("by 30"));
}

TEST(NumberReader, FormatsSizesAspectsColoursAndNames) {
  EXPECT_EQ(read_format("export as gif"), "gif");
  EXPECT_EQ(read_format("save it as a mov"), "mov");
  EXPECT_EQ(read_format("export to webm"), "webm");
  EXPECT_EQ(read_format("make a gift"), std::nullopt);
  EXPECT_EQ(read_resolution("export in 4k"), "2160p");
  EXPECT_EQ(read_resolution("export at 2160p"), "2160p");
  EXPECT_EQ(read_resolution("720p please"), "720p");
  EXPECT_EQ(read_aspect("make it vertical"), "9:16");
  EXPECT_EQ(read_aspect("9:16 for tiktok"), "9:16");
  EXPECT_EQ(read_aspect("for tiktok"), "9:16");
  EXPECT_EQ(read_aspect("make it square"), "1:1");
  EXPECT_EQ(read_aspect("flip horizontally"), std::nullopt);
  EXPECT_EQ(read_colour("make the title red"), "#ff0000");
  EXPECT_EQ(read_colour("text in light blue"), "#87ceeb");
  EXPECT_EQ(read_colour("colour #FF8800"), std::nullopt);  // the reader takes the lower-cased words
  EXPECT_EQ(read_colour("colour #ff8800"), "#ff8800");
  EXPECT_EQ(read_colour("colour #f80"), "#ff8800");
  EXPECT_EQ(read_colour("make it credible"), std::nullopt);
  const std::pair<const char*, const char*> looks[] = {
      {"apply grayscale filter", "apply_grayscale_effect"}, {"make it black and white", "apply_grayscale_effect"},
      {"sepia please", "apply_sepia_effect"},                {"add a vignette", "apply_vignette_effect"},
      {"blur it", "apply_gaussian_blur_effect"},             {"sharpen the clip", "apply_sharpen_effect"},
      {"cinematic look", "apply_filter"}};
  for (const auto& [said, tool] : looks) {
    auto l = read_look(said);
    ASSERT_TRUE(l) << said;
    EXPECT_EQ(l->tool, tool) << said;
  }
  EXPECT_EQ(read_sound_effect("reduce the background noise"), "noise-reduction");
  EXPECT_EQ(read_sound_effect("add some reverb"), "reverb");
  EXPECT_EQ(read_transition("add a wipe"), "wipe-left");
  EXPECT_EQ(read_transition("dip to black between them"), "fade-to-black");
}

// A request of more steps than a workflow holds is said so, not cut short.
TEST(ScenePlan, AtMostFiftySteps) {
  json::Value c = context();
  json::Value& elements = c["scene"]["elements"];
  for (int i = 0; i < 60; ++i)
    elements.push_back({{"id", "x" + std::to_string(i)}, {"kind", "video"}, {"trackId", "main"}, {"trackKind", "main"},
                        {"start", (8 + i) * S}, {"end", (9 + i) * S}, {"label", "shot" + std::to_string(i)}});
  auto plan = plan_request("make all the clips black and white", &c);
  EXPECT_TRUE(plan.steps.empty());
  ASSERT_TRUE(plan.reply);
  EXPECT_EQ(*plan.reply, "That is 63 steps; a plan holds at most 50. Ask for fewer at a time.");
}

// Without a scene in the context, and for chat and questions, the recorded rules answer as before.
TEST(ScenePlan, RecordedAnswersStand) {
  json::Value chat{{"mode", "chat"}, {"scene", context()["scene"]}};
  EXPECT_TRUE(plan_request("trim the first 3 seconds", &chat).steps.empty());
  json::Value plain{{"selectedElement", "clip-9"}};
  auto plan = plan_request("crossfade to the next shot", &plain);
  ASSERT_EQ(plan.steps.size(), 1u);
  EXPECT_EQ(plan.steps[0].parameters["fromElementId"], "clip-9");
  EXPECT_EQ(plan.steps[0].parameters["toElementId"], "clip-9-next");
}

}  // namespace
