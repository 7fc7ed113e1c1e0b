/*
 * Checks the trim, slip, roll and update edits by calling their functions directly on tracks built
 * in memory, without command text in between. Results are compared as short texts: the selection
 * or error of the outcome, and the tracks' elements with their start and duration. The tables
 * build a new Env and new tracks for each row, so rows do not depend on one another, whereas the
 * steps of the trim test run on one shared scene and build on earlier edits.
 */
#include "editor-commands/timing.h"

#include <gtest/gtest.h>

#include <limits>

#include "editor-commands/handlers.h"
#include "scene_builder.h"

namespace {

using namespace scene_builder;
namespace ec = editor_commands;
namespace ep = editor_protocol;


// The parameters are track id, element id, trimStart, trimEnd, start and duration. The trims are
// plain numbers that get written on kinds that have them, while start and duration are optional
// and an empty one keeps the current value.
TEST(TrimElement, WritesTheFourTimingFields) {
  Env env;
  pm::SceneTracks tracks =
      scene({text_track("t", {text("tx", 10, 20)})},
            video_track("main", {image("img", 5, 50), video("v", 60, 40, 7, 8)}));
  tracks.graphic.emplace();
  tracks.graphic->push_back(graphic_track("g", {graphic("gr", 0, 10)}));

  // An image keeps its kind; trims written, start and length untouched.
  EXPECT_EQ(selection(ec::trim_element(tracks, {"main", "img", 0, 0, {}, {}}, env.ctx)),
            "[main/img]");
  EXPECT_EQ(
      as_json(find(tracks.main, "img")),
      R"({"audioDetached":false,"duration":50,"hidden":false,"id":"img","loop":false,"muted":false,"name":"img","params":{},"startTime":5,"trimEnd":0,"trimStart":0,"type":"image"})");
  // Values are stored as given: a negative trim and a zero duration.
  ASSERT_TRUE(ec::trim_element(tracks, {"main", "v", -5, 3, 61, 0}, env.ctx));
  const auto& v = std::get<pm::VideoElement>(find(tracks.main, "v").kind);
  EXPECT_EQ(v.trimStart, -5);
  EXPECT_EQ(v.trimEnd, 3);
  EXPECT_EQ(v.startTime, 61);
  EXPECT_EQ(v.duration, 0);
  // A text element takes the start and length; its (absent) trims are ignored.
  EXPECT_EQ(selection(ec::trim_element(tracks, {"t", "tx", 99, 99, 1, 2}, env.ctx)), "[t/tx]");
  EXPECT_EQ(layout(tracks.overlay[0]), "text:tx@1+2");
  // Elements of the graphic list are reachable by their track's id.
  EXPECT_EQ(selection(ec::trim_element(tracks, {"g", "gr", 1, 2, {}, {}}, env.ctx)), "[g/gr]");
  EXPECT_EQ(std::get<pm::GraphicElement>(tracks.graphic->at(0).elements()[0].kind).trimEnd, 2);

  // The snapshot is taken after the successful edits, so it holds their results, and the two
  // failing calls must leave exactly that state. "tx" does exist on track "t", which shows that an
  // element is looked up on the named track only. An unknown track gives the same "element not
  // found" error.
  const pm::SceneTracks before = tracks;
  EXPECT_EQ(selection(ec::trim_element(tracks, {"main", "tx", 0, 0, {}, {}}, env.ctx)),
            "error: element not found: tx on main");
  EXPECT_EQ(selection(ec::trim_element(tracks, {"zz", "tx", 0, 0, {}, {}}, env.ctx)),
            "error: element not found: tx on zz");
  EXPECT_EQ(tracks, before);
}

// A slip adds the offset to trimStart and leaves trimEnd, start and duration alone. In the first
// row 300 - 500 would be -200 and stops at 0; for audio 10 + 1000 gives 1010; and kMax - 5 + 100
// stops at kMax instead of overflowing.
TEST(SlipClip, Table) {
  struct Case {
    const char* what;
    pm::TimelineElement element;
    std::int64_t offset;
    std::string expected;  // the element's layout plus trims, or the error
  } cases[] = {
      {"clamped at 0", video("c", 100, 50, 300, 40), -500, "0/40 video:c@100+50"},
      {"audio grows like video", audio("c", 100, 50, 10, 40), 1000, "1010/40 audio:c@100+50"},
      {"zero offset", video("c", 100, 50, 10, 40), 0, "10/40 video:c@100+50"},
      {"no upper limit, saturating", video("c", 0, 50, kMax - 5, 0), 100,
       std::to_string(kMax) + "/0 video:c@0+50"},
      {"text: success without change", text("c", 100, 50), 1000, "0/0 text:c@100+50"},
  };
  for (const auto& c : cases) {
    Env env;
    pm::SceneTracks tracks = scene({}, video_track("main"), {audio_track("a")});
    // Audio clips go on the audio track and other kinds on main. t is a reference into tracks, so
    // after the call it shows the edited element.
    pm::Track& t = c.element.type() == pm::ElementKind::Audio ? tracks.audio[0] : tracks.main;
    t.elements().push_back(c.element);
    auto out = ec::slip_clip(tracks, {t.id(), "c", c.offset}, env.ctx);
    ASSERT_EQ(selection(out), "[" + t.id() + "/c]") << c.what;
    const auto& e = t.elements()[0];
    // Text has no trims and both helpers report 0 for it, hence the "0/0" in the text row.
    EXPECT_EQ(std::to_string(ec::trim_start_of(e)) + "/" + std::to_string(ec::trim_end_of(e)) +
                  " " + layout(t),
              c.expected)
        << c.what;
  }
  // The missing element is checked outside the table because the loop above expects success from
  // each row.
  Env env;
  pm::SceneTracks tracks = scene({}, video_track("main"));
  EXPECT_EQ(selection(ec::slip_clip(tracks, {"main", "x", 5}, env.ctx)),
            "error: element not found: x on main");
}

// A track with a left clip L at 0 lasting 100,000 and whatever else the case adds.
struct RollCase {
  const char* what;
  std::vector<pm::TimelineElement> elements;
  // Track id, left clip id, an optional id the right clip is required to have, and the offset in
  // ticks.
  ep::RollEditParams params;
  std::string expected;  // selection, then each element "id:trimStart/trimEnd@start+duration"
};

// Writes each element of the track, not just the two rolled ones, so a change to a bystander clip
// fails the row. The leading space lets the text follow straight after the selection.
std::string roll_state(const pm::Track& t) {
  std::string s;
  for (const auto& e : t.elements()) {
    s += " " + e.id() + ":" + std::to_string(ec::trim_start_of(e)) + "/" +
         std::to_string(ec::trim_end_of(e)) + "@" + std::to_string(e.startTime()) + "+" +
         std::to_string(e.duration());
  }
  return s;
}

// Takes and returns the element by value, so the caller's element keeps its own rate. A kind that
// is neither visual nor audio comes back unchanged.
pm::TimelineElement retimed(pm::TimelineElement e, double rate) {
  if (auto* v = e.visual()) v->retime = pm::RetimeConfig{rate, {}, {}, {}};
  if (auto* a = std::get_if<pm::AudioElement>(&e.kind))
    a->retime = pm::RetimeConfig{rate, {}, {}, {}};
  return e;
}

// A roll moves the cut between two neighbouring clips: the left clip's duration and the right
// clip's start grow by the offset, and the right clip's duration shrinks by it. Trims follow at
// the clip's rate. With an offset of 2,000, L goes from 100,000 to 102,000 and its trimEnd from
// 500,000 to 498,000, while R starts at 103,000 with trimStart 7,000 and lasts 98,000. The gap of
// 1,000 between them stays.
TEST(RollEdit, Table) {
  // The large default trimEnd leaves plenty of source after the clip, so it limits a roll only in
  // rows that pass a smaller value.
  const auto L = [](std::int64_t trim_end = 500'000) {
    return video("L", 0, 100'000, 0, trim_end);
  };
  // Offsets are cut down to the room there is. A clip must keep 33,333 ticks, so an R of 40,000
  // gives up at most 6,667. At rate 2, 31 ticks of source allow 15 ticks of roll, and 1 is left
  // over. Images have no source limit, and their trims stay at 0. The zero-offset row also names
  // an unknown track, which shows that the offset is checked first.
  const RollCase cases[] = {
      {"zero offset",
       {L(), video("R", 100'000, 100'000)},
       {"zz", "L", {}, 0},
       "error: roll_edit: offsetTicks must be non-zero"},
      {"no such track", {L()}, {"zz", "L", {}, 10}, "error: track not found: zz"},
      {"no such element", {L()}, {"main", "Q", {}, 10}, "error: element not found: Q on main"},
      {"adjacent 1000 ticks after the cut",
       {L(), video("R", 101'000, 100'000, 5'000, 0)},
       {"main", "L", {}, 2'000},
       "[main/L main/R] L:0/498000@0+102000 R:7000/0@103000+98000"},
      {"1001 ticks after the cut",
       {L(), video("R", 101'001, 100'000)},
       {"main", "L", {}, 10},
       "error: roll_edit: no clip adjacent to the right of L (cut at 100000 ticks)"},
      {"the nearer of two candidates",
       {L(), video("A", 100'600, 100'000), video("B", 99'800, 100'000)},
       {"main", "L", {}, 10},
       "[main/L main/B] L:0/499990@0+100010 A:0/0@100600+100000 B:10/0@99810+99990"},
      {"equal distance: the first listed",
       {L(), video("A", 100'400, 100'000), video("B", 99'600, 100'000)},
       {"main", "L", {}, 10},
       "[main/L main/A] L:0/499990@0+100010 A:10/0@100410+99990 B:0/0@99600+100000"},
      {"the requested clip is not the adjacent one",
       {L(), video("R", 100'000, 100'000), video("S", 300'000, 10)},
       {"main", "L", "S", 10},
       "error: roll_edit: adjacent clip is R, not the requested S"},
      {"the requested clip is the adjacent one",
       {L(), video("R", 100'000, 100'000)},
       {"main", "L", "R", 10},
       "[main/L main/R] L:0/499990@0+100010 R:10/0@100010+99990"},
      {"a text left clip",
       {text("L", 0, 100'000), video("R", 100'000, 100'000)},
       {"main", "L", {}, 10},
       "error: roll_edit: L is not a trimmable clip"},
      {"a text right clip",
       {L(), text("R", 100'000, 100'000)},
       {"main", "L", {}, 10},
       "error: roll_edit: R is not a trimmable clip"},
      {"an image left clip: limited by the minimum duration only",
       {image("L", 0, 100'000), video("R", 100'000, 40'000)},
       {"main", "L", {}, 100'000},
       "[main/L main/R] L:0/0@0+106667 R:6667/0@106667+33333"},
      {"a video left clip without source left",
       {L(0), video("R", 100'000, 100'000)},
       {"main", "L", {}, 50},
       "error: roll_edit: no room to roll the cut (media or minimum-duration limit)"},
      {"the source left limits the roll",
       {L(30), video("R", 100'000, 100'000)},
       {"main", "L", {}, 50},
       "[main/L main/R] L:0/0@0+100030 R:30/0@100030+99970"},
      {"a left clip at rate 2 spends twice the source",
       {retimed(L(), 2.0), video("R", 100'000, 100'000)},
       {"main", "L", {}, 1'000},
       "[main/L main/R] L:0/498000@0+101000 R:1000/0@101000+99000"},
      {"rate 2 halves the room",
       {retimed(L(31), 2.0), video("R", 100'000, 100'000)},
       {"main", "L", {}, 1'000},
       "[main/L main/R] L:0/1@0+100015 R:15/0@100015+99985"},
      {"an earlier cut: the right clip's source start limits it",
       {L(), audio("R", 100'000, 100'000, 3'000, 0)},
       {"main", "L", {}, -10'000},
       "[main/L main/R] L:0/503000@0+97000 R:0/0@97000+103000"},
      {"an earlier cut: the left clip's minimum duration limits it",
       {video("L", 0, 40'000, 0, 0), image("R", 40'000, 100'000)},
       {"main", "L", {}, -10'000},
       "[main/L main/R] L:0/6667@0+33333 R:0/0@33333+106667"},
      {"an earlier cut on a right clip without source before",
       {L(), video("R", 100'000, 100'000, 0, 0)},
       {"main", "L", {}, -10},
       "error: roll_edit: no room to roll the cut (media or minimum-duration limit)"},
  };
  for (const RollCase& c : cases) {
    Env env;
    pm::SceneTracks tracks = scene({}, video_track("main", c.elements));
    const pm::SceneTracks before = tracks;
    auto out = ec::roll_edit(tracks, c.params, env.ctx);
    // A row that fails must also leave the tracks as they were, which the error text alone would
    // not show.
    if (!out) {
      EXPECT_EQ(selection(out), c.expected) << c.what;
      EXPECT_EQ(tracks, before) << c.what;
      continue;
    }
    EXPECT_EQ(selection(out) + roll_state(tracks.main), c.expected) << c.what;
  }
}

TEST(RollEdit, ExtremeValuesSaturate) {
  Env env;
  pm::SceneTracks tracks =
      scene({}, video_track("main", {image("L", kMax - 100, 200), image("R", kMax, kMax)}));
  // L ends at the saturated kMax, exactly where R starts, so the two count as adjacent. The
  // requested offset of kMax is then cut to kMax - 33,333, the most R can give up.
  auto out = ec::roll_edit(tracks, {"main", "L", {}, kMax}, env.ctx);
  ASSERT_TRUE(out) << out.error();
  // The cut (kMax - 100 + 200) and the right clip's new start saturate at the limit.
  EXPECT_EQ(find(tracks.main, "R").startTime(), kMax);
  EXPECT_EQ(find(tracks.main, "R").duration(), 33'333);
  // The old duration plus the roll: 200 + (kMax - 33,333) = kMax - 33,133.
  EXPECT_EQ(find(tracks.main, "L").duration(), kMax - 33'133);
}

TEST(UpdateElements, Table) {
  // A patch of start and duration only.
  const auto up = [](const char* track, const char* id, std::optional<std::int64_t> start, std::optional<std::int64_t> duration) {
    ep::ElementUpdatePatch p;
    p.trackId = track;
    p.elementId = id;
    p.startTime = start;
    p.duration = duration;
    return p;
  };
  // In the selection text, "none" means the outcome carries no selection, as with an empty patch
  // list, and "[]" means it carries an empty one, as when each patch was skipped. A caller can
  // tell the two apart, so the rows keep them distinct.
  struct Case {
    const char* what;
    std::vector<ep::ElementUpdatePatch> updates;
    std::string selection;
    std::string layout;
  } cases[] = {
      {"no patches", {}, "none", "image:img@0+100 text:tx@200+100"},
      {"an unknown element is skipped",
       {up("main", "zz", 5, std::nullopt), up("main", "img", 7, std::nullopt)},
       "[main/img]",
       "image:img@7+100 text:tx@200+100"},
      {"every patch skipped: an empty selection",
       {up("main", "zz", 5, std::nullopt), up("other", "img", 5, std::nullopt)},
       "[]",
       "image:img@0+100 text:tx@200+100"},
      {"duration only keeps the start",
       {up("main", "tx", std::nullopt, 9)},
       "[main/tx]",
       "image:img@0+100 text:tx@200+9"},
      {"a patch with nothing still selects",
       {up("main", "tx", std::nullopt, std::nullopt)},
       "[main/tx]",
       "image:img@0+100 text:tx@200+100"},
      {"the same element twice: both apply, listed twice",
       {up("main", "img", 0, std::nullopt), up("main", "img", std::nullopt, 5000)},
       "[main/img main/img]",
       "image:img@0+5000 text:tx@200+100"},
      {"values stored as given",
       {up("main", "img", -3, 0)},
       "[main/img]",
       "image:img@-3+0 text:tx@200+100"},
  };
  // Patches apply in list order to the same tracks: in the row that names "img" twice, the first
  // sets the start to 0 and the second the duration to 5000, and both results remain.
  for (const auto& c : cases) {
    Env env;
    pm::SceneTracks tracks =
        scene({}, video_track("main", {image("img", 0, 100), text("tx", 200, 100)}));
    ep::UpdateElementsParams p{c.updates};
    EXPECT_EQ(selection(ec::update_elements(tracks, p, env.ctx)), c.selection) << c.what;
    EXPECT_EQ(layout(tracks.main), c.layout) << c.what;
  }
}

// A repaired copy of the media takes the original's place; an element that shows no media keeps
// none, and the clip's timing and effects stay as they were.
TEST(UpdateElements, MediaIdPointsTheClipAtOtherMedia) {
  Env env;
  auto v = video("v", 0, 100, 7, 8);
  std::get<pm::VideoElement>(v.kind).mediaId = "old";
  // Present but empty, so the has_value check below can tell effects that were kept from effects
  // that were dropped.
  std::get<pm::VideoElement>(v.kind).effects = std::vector<pm::EffectInstance>{};
  pm::SceneTracks tracks = scene({}, video_track("main", {v, text("tx", 200, 100)}), {audio_track("a", {audio("s", 0, 50)})});
  ep::UpdateElementsParams p;
  // The first entry spells out std::tuple so that the list's element type can be deduced; the
  // others are then converted from bare braces.
  for (const auto& [track, id, media] : {std::tuple{"main", "v", "new"}, {"main", "tx", "new"}, {"a", "s", "sound"}}) {
    ep::ElementUpdatePatch patch;
    patch.trackId = track;
    patch.elementId = id;
    patch.mediaId = media;
    p.updates.push_back(patch);
  }
  ec::update_elements(tracks, p, env.ctx);
  const auto& out = std::get<pm::VideoElement>(tracks.main.elements().at(0).kind);
  EXPECT_EQ(out.mediaId, "new");
  EXPECT_EQ(out.trimStart, 7);
  EXPECT_EQ(out.trimEnd, 8);
  EXPECT_TRUE(out.effects.has_value());
  // The patch for "tx" carries a media id too. The text clip has to come through it with its kind,
  // start and duration unchanged.
  EXPECT_EQ(layout(tracks.main), "video:v@0+100 text:tx@200+100");
  EXPECT_EQ(std::get<pm::AudioElement>(tracks.audio.at(0).elements().at(0).kind).mediaId, "sound");
}

}  // namespace
