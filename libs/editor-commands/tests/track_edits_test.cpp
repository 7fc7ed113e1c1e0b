// Split, duplicate, delete, close gap, solo and lock.

#include <gtest/gtest.h>

#include <limits>

#include "support.h"

namespace editor_commands {
namespace {

using namespace test;
using project_model::ElementKind;
constexpr std::int64_t S = 1000000;  // one second

// Keeps the order and any repeats of the list, which several tests depend on: they pass references
// out of track order or name an element twice. An empty list gives "[]".
std::string refs(const std::vector<std::pair<std::string, std::string>>& list) {
  std::string s = "[";
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i) s += ",";
    s += "{\"trackId\":\"" + list[i].first + "\",\"elementId\":\"" + list[i].second + "\"}";
  }
  return s + "]";
}

// The side is "both", "left" or "right" and says which part of a cut element stays. It goes into
// the text unescaped, as the ids do.
std::string split(const std::vector<std::pair<std::string, std::string>>& list, std::int64_t t,
                  const std::string& side) {
  return "{\"type\":\"splitElements\",\"payload\":{\"elements\":" + refs(list) +
         ",\"splitTime\":" + std::to_string(t) + ",\"retainSide\":\"" + side + "\"}}";
}

// A flat copy of what the tests compare for one element. Both trims are -1 for a kind that has no
// trim members, which keeps "no trims" apart from trims of 0.
struct Piece {
  std::string id, name;
  std::int64_t start, duration, trim_start, trim_end;
};

std::vector<Piece> pieces(const project_model::Track& t) {
  std::vector<Piece> out;
  for (const auto& e : t.elements()) {
    Piece p{e.id(), e.name(), e.startTime(), e.duration(), -1, -1};
    std::visit(
        [&](const auto& k) {
          // The visitor is compiled for each kind of element, including those without trims.
          // Testing for the member at compile time lets those kinds skip the block, where a plain
          // access would not compile.
          if constexpr (requires { k.trimStart; }) {
            p.trim_start = k.trimStart;
            p.trim_end = k.trimEnd;
          }
        },
        e.kind);
    out.push_back(p);
  }
  return out;
}

void expect_pieces(const project_model::Track& t, const std::vector<Piece>& want) {
  auto got = pieces(t);
  // Stops before the loop could index past the shorter list. It returns from this helper only, and
  // the calling test goes on with its next line.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].id, want[i].id) << i;
    EXPECT_EQ(got[i].name, want[i].name) << i;
    EXPECT_EQ(got[i].start, want[i].start) << i;
    EXPECT_EQ(got[i].duration, want[i].duration) << i;
    EXPECT_EQ(got[i].trim_start, want[i].trim_start) << i;
    EXPECT_EQ(got[i].trim_end, want[i].trim_end) << i;
  }
}

// Two seconds of source hidden before the clip and three after it. Different values make a mix-up
// of the two trims visible.
const std::string kTrims = "\"trimStart\":2000000,\"trimEnd\":3000000";

// Puts the ten-second element "e" between two one-tick neighbours, so a test sees both that the
// pieces land in e's place in the list and that the neighbours are left alone. The track is a
// video track whatever the type. Kinds without trims pass an empty extra.
project_model::Project clip(const std::string& type, const std::string& extra = kTrims) {
  return read_project_text(project_with(tracks(
      {}, track("video", "m",
                {el("video", "before", "B", 0, 1), el(type, "e", "Clip", 0, 10 * S, extra),
                 el("video", "after", "A", 20 * S, 1)}),
      {})));
}

TEST(Split, SidesAndTrimsByKind) {
  Env env;
  const std::string id1 = SequentialIds::nth(1);
  auto p = clip("video");
  Outcome o = apply(p, split({{"m", "e"}}, 4 * S, "both"), env);
  ASSERT_TRUE(o);
  EXPECT_EQ(selected(o), std::vector<std::string>{"m/" + id1});
  // The left piece keeps the id and lasts 4 s, and its trimEnd grows by the 6 s now cut off: 3 + 6
  // = 9 s. The right piece has a new id, starts at 4 s, and its trimStart grows by the 4 s before
  // the cut: 2 + 4 = 6 s. Only the new piece is selected.
  expect_pieces(scene_tracks(p).main, {{"before", "B", 0, 1, 0, 0},
                                       {"e", "Clip (left)", 0, 4 * S, 2 * S, 9 * S},
                                       {id1, "Clip (right)", 4 * S, 6 * S, 6 * S, 3 * S},
                                       {"after", "A", 20 * S, 1, 0, 0}});

  // A new Env starts the id counter again, so the first id drawn in each part of the test is id1.
  Env env2;
  p = clip("audio");
  ASSERT_TRUE(apply(p, split({{"m", "e"}}, 4 * S, "both"), env2));
  // For audio both pieces keep the trims 2 s and 3 s of the original; only start and duration are
  // divided.
  expect_pieces(scene_tracks(p).main, {{"before", "B", 0, 1, 0, 0},
                                       {"e", "Clip (left)", 0, 4 * S, 2 * S, 3 * S},
                                       {id1, "Clip (right)", 4 * S, 6 * S, 2 * S, 3 * S},
                                       {"after", "A", 20 * S, 1, 0, 0}});
  EXPECT_EQ(element(p, id1)->type(), ElementKind::Audio);

  Env env3;
  p = clip("image");
  o = apply(p, split({{"m", "e"}}, 4 * S, "left"), env3);
  ASSERT_TRUE(o);
  // Keeping the left side makes no new element, so the outcome has no selection, although the clip
  // was shortened.
  EXPECT_FALSE(o->selection);
  expect_pieces(scene_tracks(p).main, {{"before", "B", 0, 1, 0, 0},
                                       {"e", "Clip (left)", 0, 4 * S, 2 * S, 9 * S},
                                       {"after", "A", 20 * S, 1, 0, 0}});
  EXPECT_EQ(element(p, "e")->type(), ElementKind::Image);

  Env env4;
  p = clip("text", "");
  o = apply(p, split({{"m", "e"}}, 4 * S, "right"), env4);
  // Keeping the right side removes "e" itself. What remains has a new id, is selected, and stands
  // in e's place between the neighbours.
  EXPECT_EQ(selected(o), std::vector<std::string>{"m/" + id1});
  expect_pieces(scene_tracks(p).main, {{"before", "B", 0, 1, 0, 0},
                                       {id1, "Clip (right)", 4 * S, 6 * S, -1, -1},
                                       {"after", "A", 20 * S, 1, 0, 0}});
}

TEST(Split, NothingCutAtTheEdgesOrForMissingReferences) {
  // The clip covers 0 to 10 s. Its start, its end, a time after it and one before it all miss, so
  // a cut has to fall strictly inside. Keeping "right" makes a wrong cut easy to see, since it
  // would replace the clip under a new id.
  for (std::int64_t t : {std::int64_t{0}, 10 * S, 11 * S, -1 * S}) {
    Env env;
    auto p = clip("video");
    const std::string before = text_of(p);
    // The unknown track and the unknown element are skipped without an error, and the command as a
    // whole succeeds.
    Outcome o = apply(p, split({{"m", "e"}, {"x", "e"}, {"m", "nope"}}, t, "right"), env);
    ASSERT_TRUE(o);
    EXPECT_FALSE(o->selection);
    EXPECT_EQ(text_of(p), before);
  }
  Env env;
  auto p = clip("video");
  const std::string before = text_of(p);
  Outcome o = apply(p, split({}, 4 * S, "both"), env);
  EXPECT_FALSE(o->selection);
  EXPECT_EQ(text_of(p), before);
  // A split that cuts nothing must not draw an id either. The check works because this env served
  // only the call with the empty list.
  EXPECT_EQ(env.ids.count, 0);
}

TEST(Split, SuffixesStackAndEverythingElseIsCopied) {
  Env env;
  auto p = read_project_text(project_with(tracks(
      {}, track("video", "m",
                {el("video", "e", "Clip", 0, 10 * S,
                    "\"params\":{\"editor.groupId\":\"g\"},\"effects\":[{\"id\":\"fx\",\"type\":\"b\","
                    "\"timing\":{\"placement\":\"intro\",\"duration\":1.5}}],"
                    "\"animations\":{\"opacity\":{\"keys\":[{\"id\":\"k\",\"time\":9000000,\"value\":1}]}},"
                    "\"retime\":{\"rate\":2},\"freezeAtTicks\":5,\"muted\":true")}),
      {})));
  ASSERT_TRUE(apply(p, split({{"m", "e"}}, 4 * S, "both"), env));
  // The left piece kept the id "e", so the same reference now cuts the piece from 0 to 4 s. Its
  // name already ends in "(left)" and gets a second suffix.
  ASSERT_TRUE(apply(p, split({{"m", "e"}}, 2 * S, "both"), env));
  const auto& els = scene_tracks(p).main.elements();
  ASSERT_EQ(els.size(), 3u);
  EXPECT_EQ(els[0].name(), "Clip (left) (left)");
  EXPECT_EQ(els[1].name(), "Clip (left) (right)");
  EXPECT_EQ(els[2].name(), "Clip (right)");
  // The pieces are compared with the first one, and rate, freeze and mute also with the values in
  // the document. The opacity key at 9,000,000 ticks lies past the end of both left pieces, so a
  // key moved or dropped for some pieces only would make them differ.
  for (const auto& e : els) {
    const auto* v = e.visual();
    EXPECT_EQ(v->params, els[0].visual()->params);
    EXPECT_EQ(v->effects, els[0].visual()->effects);
    EXPECT_EQ(v->animations, els[0].visual()->animations);
    EXPECT_EQ(v->retime->rate, 2);
    EXPECT_EQ(v->freezeAtTicks, 5);
    EXPECT_TRUE(v->muted);
  }
}

TEST(Split, SelectionFollowsTrackOrderAndTicksSaturate) {
  Env env;
  const std::int64_t big = std::numeric_limits<std::int64_t>::max();
  auto p = read_project_text(project_with(tracks(
      {track("video", "o", {el("video", "oe", "O", 0, 10)})},
      track("video", "m", {el("video", "me", "M", 0, 10)}),
      {track("audio", "a", {el("audio", "ae", "A", 0, 10)})},
      std::vector<std::string>{track("graphic", "g", {el("graphic", "ge", "G", 0, 10)})},
      std::vector<std::string>{track("effect", "x", {el("effect", "xe", "X", 0, 10)})})));
  // The references are listed in exactly the reverse of the track order, so results in request
  // order would fail the check below.
  Outcome o = apply(p, split({{"x", "xe"}, {"g", "ge"}, {"a", "ae"}, {"m", "me"}, {"o", "oe"}}, 5,
                             "both"),
                    env);
  // Ids are drawn in track order too: overlay first.
  EXPECT_EQ(selected(o), (std::vector<std::string>{
                             "o/" + SequentialIds::nth(1), "m/" + SequentialIds::nth(2),
                             "a/" + SequentialIds::nth(3), "g/" + SequentialIds::nth(4),
                             "x/" + SequentialIds::nth(5)}));

  // An element reaching to the end of time: its end saturates instead of wrapping.
  auto q = read_project_text(project_with(tracks(
      {}, track("video", "m", {el("video", "e", "E", big - 10, big, "\"trimEnd\":" + std::to_string(big))}),
      {})));
  Env env2;
  // The end, big - 10 + big, saturates to big, which leaves the cut at big - 5 inside the element.
  // The left piece lasts 5 and the right one the remaining big - 5. The left trimEnd would be big
  // plus the length cut off and also stops at big.
  ASSERT_TRUE(apply(q, split({{"m", "e"}}, big - 5, "both"), env2));
  expect_pieces(scene_tracks(q).main,
                {{"e", "E (left)", big - 10, 5, 0, big},
                 {SequentialIds::nth(1), "E (right)", big - 5, big - 5, 5, big}});
}

std::string dup(const std::vector<std::pair<std::string, std::string>>& list) {
  return "{\"type\":\"duplicateElements\",\"payload\":{\"elements\":" + refs(list) + "}}";
}

TEST(Duplicate, CopiesGoOntoNewTracksAboveTheirSources) {
  Env env;
  auto p = read_project_text(project_with(tracks(
      {track("text", "A", {el("text", "a1", "TA", 0, 5)}),
       track("video", "B", {el("video", "b1", "VB", 1, 5), el("video", "b2", "VB2", 9, 5)})},
      track("video", "m",
            {el("video", "m1", "Clip", 0, 5, "\"params\":{\"editor.groupId\":\"g\"}"),
             el("image", "m2", "Pic", 7, 3)}),
      {"{\"type\":\"audio\",\"id\":\"au\",\"name\":\"Voice\",\"muted\":true,\"elements\":[" +
       el("audio", "s1", "Sound", 2, 4) + "]}"},
      std::vector<std::string>{track("graphic", "g", {el("graphic", "g1", "G", 0, 1)})})));
  // The request is out of track order, names "m1" twice, includes a missing reference and asks for
  // a graphic element. The outcome has one copy of "m1" and none for the last two.
  Outcome o = apply(p, dup({{"m", "m2"}, {"B", "b2"}, {"m", "m1"}, {"A", "a1"}, {"B", "b1"},
                            {"au", "s1"}, {"g", "g1"}, {"m", "m1"}, {"nope", "x"}}),
                    env);
  ASSERT_TRUE(o);
  // Ids in drawing order: 1 is the copy from A and 2 its new track; 3 and 4 are the copies from B
  // and 5 their track; 6 and 7 come from main with track 8; 9 is the sound and 10 its track. A
  // change in the drawing order breaks this check even if the copies are right.
  auto id = [](int n) { return SequentialIds::nth(n); };
  // Sources in the order A, B, m, au; copies in element order; copy ids before the track id.
  EXPECT_EQ(selected(o), (std::vector<std::string>{
                             id(2) + "/" + id(1), id(5) + "/" + id(3), id(5) + "/" + id(4),
                             id(8) + "/" + id(6), id(8) + "/" + id(7), id(10) + "/" + id(9)}));
  const auto& t = scene_tracks(p);
  // Each new track went in at the front, so the last one made, for main, is now first. Copies from
  // main land on an overlay track. New tracks are named after their type and do not take over the
  // source's name "T".
  std::vector<std::string> overlay;
  for (const auto& tr : t.overlay) overlay.push_back(tr.id() + ":" + tr.name());
  EXPECT_EQ(overlay, (std::vector<std::string>{id(8) + ":Video", id(5) + ":Video",
                                               id(2) + ":Text", "A:T", "B:T"}));
  ASSERT_EQ(t.audio.size(), 2u);
  EXPECT_EQ(t.audio[0].id(), id(10));
  EXPECT_EQ(t.audio[0].name(), "Audio");
  // The copy's track starts unmuted although the source track "Voice" is muted, and the source
  // keeps its flag.
  EXPECT_FALSE(*t.audio[0].muted());
  EXPECT_TRUE(*t.audio[1].muted());
  // Still the single track from the document: the request for "g1" added nothing here.
  ASSERT_EQ(t.graphic->size(), 1u);
  // Refers into the project's overlay list. The next command puts another track into that list, so
  // this reference should not be used after it.
  const auto& copies = t.overlay[0].elements();
  ASSERT_EQ(copies.size(), 2u);
  EXPECT_EQ(copies[0].name(), "Clip (copy)");
  EXPECT_EQ(copies[0].startTime(), 0);
  EXPECT_EQ(copies[0].params(), t.main.elements()[0].params());  // keeps the group id
  EXPECT_EQ(copies[1].name(), "Pic (copy)");
  EXPECT_EQ(copies[1].type(), ElementKind::Image);
  EXPECT_EQ(copies[1].startTime(), 7);
  EXPECT_EQ(t.main.elements().size(), 2u);

  Env env2;
  // Copies a copy, which adds a second suffix. The new track is again first in the overlay. Since
  // env2 counts from 1 again, the check goes by position and name instead of ids.
  ASSERT_TRUE(apply(p, dup({{id(8), id(6)}}), env2));
  EXPECT_EQ(scene_tracks(p).overlay[0].elements()[0].name(), "Clip (copy) (copy)");
}

TEST(Duplicate, NothingToCopy) {
  Env env;
  auto p = read_project_text(project_with(tracks(
      {}, track("video", "m", {el("video", "m1", "C", 0, 1)}), {},
      std::vector<std::string>{track("graphic", "g", {el("graphic", "g1", "G", 0, 1)})},
      std::vector<std::string>{track("effect", "x", {el("effect", "x1", "X", 0, 1)})})));
  const std::string before = text_of(p);
  // Both commands succeed, without a selection and without a change: one lists nothing, the other
  // only a graphic element, an effect element and a missing one.
  for (const std::string& c : {dup({}), dup({{"g", "g1"}, {"x", "x1"}, {"m", "zz"}})}) {
    Outcome o = apply(p, c, env);
    ASSERT_TRUE(o);
    EXPECT_FALSE(o->selection);
    EXPECT_EQ(text_of(p), before);
  }
}

TEST(Delete, PlainRemovalWithAnEmptySelection) {
  Env env;
  // Two elements of main share the id "d", so that one reference has two matches on its track.
  auto p = read_project_text(project_with(tracks(
      {track("video", "o", {el("video", "x", "X", 0, 1)})},
      track("video", "m",
            {el("video", "a", "A", 0, 10), el("video", "b", "B", 10, 10),
             el("video", "c", "C", 20, 10), el("video", "d", "D", 30, 1),
             el("video", "d", "D2", 40, 1)}),
      {}, std::nullopt, std::vector<std::string>{track("effect", "fx", {el("effect", "f", "F", 0, 1)})})));
  // "b" is named twice and does no harm the second time. {"o", "a"} names an element that lives on
  // main, so "a" has to survive. The single reference to "d" removes both elements with that id.
  Outcome o = apply(p,
                    "{\"type\":\"deleteElements\",\"payload\":{\"elements\":" +
                        refs({{"m", "b"}, {"m", "b"}, {"o", "a"}, {"m", "d"}, {"fx", "f"}, {"o", "x"}}) +
                        "}}",
                    env);
  ASSERT_TRUE(o);
  // Unlike a split that adds nothing, a delete returns a selection that is present but empty. The
  // last check of this test expects one even for an empty list.
  ASSERT_TRUE(o->selection);
  EXPECT_TRUE(o->selection->selectedElements.empty());
  const auto& t = scene_tracks(p);
  // "c" still starts at 20: the space left by "b" is not closed.
  expect_pieces(t.main, {{"a", "A", 0, 10, 0, 0}, {"c", "C", 20, 10, 0, 0}});
  EXPECT_TRUE(t.overlay[0].elements().empty());  // the emptied track stays
  EXPECT_TRUE(t.effect->at(0).elements().empty());
  // The document had no graphic list, and deleting must not create one.
  EXPECT_FALSE(t.graphic);

  o = apply(p, "{\"type\":\"deleteElements\",\"payload\":{\"elements\":[]}}", env);
  ASSERT_TRUE(o && o->selection);
}

std::string gap(const std::string& track) {
  return "{\"type\":\"closeGap\",\"payload\":{\"trackId\":\"" + track + "\"}}";
}

TEST(CloseGap, PacksFromZeroInStartOrderKeepingListOrder) {
  Env env;
  auto p = read_project_text(project_with(tracks(
      {track("video", "o", {el("image", "late", "L", 9 * S, 1 * S), el("video", "x", "X", 5 * S, 2 * S),
                            el("video", "y", "Y", 2 * S, 1 * S), el("video", "tie", "T", 5 * S, 1 * S),
                            el("video", "lap", "P", 2500000, 1 * S)})},
      track("video", "m", {el("video", "keep", "K", 7 * S, 1)}), {})));
  // Each element starts where the one before it in start order ends: y at 0, lap at 1 s, x at 2 s,
  // tie at 4 s and late at 5 s. x and tie both started at 5 s, and x comes first because it is
  // listed first. The overlap of y and lap disappears as well.
  Outcome o = apply(p, gap("o"), env);
  ASSERT_TRUE(o);
  EXPECT_FALSE(o->selection);
  // Start order: y (2 s), lap (2.5 s), x (5 s), tie (5 s), late (9 s).
  expect_pieces(scene_tracks(p).overlay[0], {{"late", "L", 5 * S, 1 * S, 0, 0},
                                              {"x", "X", 2 * S, 2 * S, 0, 0},
                                              {"y", "Y", 0, 1 * S, 0, 0},
                                              {"tie", "T", 4 * S, 1 * S, 0, 0},
                                              {"lap", "P", 1 * S, 1 * S, 0, 0}});
  EXPECT_EQ(element(p, "late")->type(), ElementKind::Image);
  EXPECT_EQ(element(p, "keep")->startTime(), 7 * S);  // other tracks keep their times

  // A packed track has to stay as it is when packed again, down to the project text.
  const std::string packed = text_of(p);
  ASSERT_TRUE(apply(p, gap("o"), env));
  EXPECT_EQ(text_of(p), packed);

  EXPECT_EQ(apply(p, gap("zz"), env).error(), "track not found: zz");
  // A track without elements is no error, in contrast to an unknown track id.
  auto empty = read_project_text(project_with(tracks({}, track("video", "m", {}), {})));
  EXPECT_TRUE(apply(empty, gap("m"), env));
}

TEST(CloseGap, RepeatedIdsAndHugeDurations) {
  Env env;
  const std::int64_t big = std::numeric_limits<std::int64_t>::max();
  auto p = read_project_text(project_with(tracks(
      {}, track("video", "m",
                {el("video", "d", "first", 10, 5), el("video", "d", "second", 0, 3),
                 el("video", "h", "H", 20, big), el("video", "z", "Z", 30, 7)}),
      {})));
  // In start order: "second" would go to 0, "first" to 3, h to 3 + 5 = 8, and z to 8 + big, which
  // is past the limit. The new starts are matched to elements by id, which is why the two "d"
  // elements end up with one value.
  ASSERT_TRUE(apply(p, gap("m"), env));
  const auto& els = scene_tracks(p).main.elements();
  // Both "d" get the start computed for the later of them in start order ("first", at 3).
  EXPECT_EQ(els[0].startTime(), 3);
  EXPECT_EQ(els[1].startTime(), 3);
  EXPECT_EQ(els[2].startTime(), 8);
  EXPECT_EQ(els[3].startTime(), big);  // saturated, not wrapped
}

TEST(SoloTrack, MutesEveryOtherTrackAndUnmutesTheSoloedOne) {
  Env env;
  auto p = read_project_text(project_with(tracks(
      {track("text", "t", {el("text", "title", "Title", 0, 1)})},
      "{\"type\":\"video\",\"id\":\"m\",\"name\":\"Main\",\"muted\":true,\"elements\":[" +
          el("video", "v", "Clip [muted] [loop]", 0, 1, "\"muted\":true") + "," +
          el("text", "t2", "Caption [muted]", 0, 1) + "]}",
      {track("audio", "a", {el("audio", "au", "Music", 0, 1)})},
      std::vector<std::string>{track("graphic", "g", {el("image", "img", "Pic", 0, 1)})},
      std::vector<std::string>{track("effect", "x", {el("effect", "fx", "Fx", 0, 1)})})));
  ASSERT_TRUE(apply(p, R"({"type":"soloTrack","payload":{"trackId":"m"}})", env));
  // Muting takes two forms here. Video and image elements carry it in their muted flag, while
  // text, audio and effect elements show it as a "[muted]" suffix on the name. Each line checks
  // the form that its kind uses.
  EXPECT_FALSE(element(p, "v")->visual()->muted);
  // The clip began with the flag set and with tags in its name as well. Afterwards the flag is off
  // and both "[muted]" and "[loop]" are gone from the name.
  EXPECT_EQ(element(p, "v")->name(), "Clip");
  EXPECT_EQ(element(p, "t2")->name(), "Caption");
  EXPECT_EQ(element(p, "title")->name(), "Title [muted]");
  EXPECT_EQ(element(p, "au")->name(), "Music [muted]");
  EXPECT_TRUE(element(p, "img")->visual()->muted);
  EXPECT_EQ(element(p, "img")->type(), ElementKind::Image);
  EXPECT_EQ(element(p, "fx")->name(), "Fx [muted]");
  EXPECT_TRUE(*scene_tracks(p).main.muted());  // the track's own flag stays
  // Soloing the same track again must change nothing; above all, no second "[muted]" may be added
  // to names that already have one.
  const std::string once = text_of(p);
  ASSERT_TRUE(apply(p, R"({"type":"soloTrack","payload":{"trackId":"m"}})", env));
  EXPECT_EQ(text_of(p), once);

  auto q = read_project_text(project_with(tracks(
      {track("video", "empty", {})}, track("video", "m", {el("video", "v", "Clip", 0, 1)}), {})));
  // A known track without elements and an unknown track fail with different messages, and neither
  // failure may change the project.
  const std::string before = text_of(q);
  EXPECT_EQ(apply(q, R"({"type":"soloTrack","payload":{"trackId":"empty"}})", env).error(),
            "no elements on track empty");
  EXPECT_EQ(apply(q, R"({"type":"soloTrack","payload":{"trackId":"zz"}})", env).error(),
            "track not found: zz");
  EXPECT_EQ(text_of(q), before);
}

TEST(LockTrack, PrefixTable) {
  const std::string lock = "\xF0\x9F\x94\x92";
  struct Case {
    std::string name;
    bool locked;
    std::string want;
  };
  // Locking gives exactly one prefix and one space, also when the name had the prefix without a
  // space. Unlocking takes off a single prefix, so a doubled one leaves a locked name, and it
  // trims outer spaces even if there was no prefix. An empty name becomes the prefix and its
  // space.
  const std::vector<Case> cases = {
      {"Voice", true, lock + " Voice"},
      {lock + " Voice", true, lock + " Voice"},
      {lock + " Voice", false, "Voice"},
      {lock + "Voice", true, lock + " Voice"},
      {lock + "Voice", false, "Voice"},
      {"  Voice  ", false, "Voice"},
      {lock + " " + lock + " Voice", false, lock + " Voice"},
      {"", true, lock + " "},
  };
  for (const Case& c : cases) {
    Env env;
    // An overlay track and an audio track share the id "a" but have different names, so that one
    // command reaches both.
    auto p = read_project_text(project_with(
        tracks({track("audio", "a", {}, c.name)}, track("video", "m", {}), {track("audio", "a", {}, "x")})));
    Outcome o = apply(p,
                      std::string("{\"type\":\"lockTrack\",\"payload\":{\"trackId\":\"a\",\"locked\":") +
                          (c.locked ? "true" : "false") + "}}",
                      env);
    ASSERT_TRUE(o);
    EXPECT_FALSE(o->selection);
    EXPECT_EQ(scene_tracks(p).overlay[0].name(), c.want) << c.name;
    // The audio track was called "x" and still ends up with the overlay track's result: the new
    // name is worked out from the first track with the id and written to each of them.
    EXPECT_EQ(scene_tracks(p).audio[0].name(), c.want);  // every track with the id
  }
  Env env;
  auto p = read_project_text(project_with(tracks({}, track("video", "m", {}), {})));
  EXPECT_EQ(apply(p, R"({"type":"lockTrack","payload":{"trackId":"q","locked":true}})", env).error(),
            "track not found: q");
}

}  // namespace
}  // namespace editor_commands
