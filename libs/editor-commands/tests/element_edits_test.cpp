// Element addressing, name tags on elements, and the state commands of one element.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "editor-commands/element_edits.h"
#include "support.h"

namespace editor_commands {
namespace {

using namespace test;
using project_model::ElementKind;

// One element on the main track "m" (the main track holds any kind), with the given name and
// extra members.
project_model::Project one(const std::string& type, const std::string& name,
                           const std::string& extra = "", std::int64_t duration = 240000) {
  // The element starts at 0 and has the id "e"; `extra` is JSON text placed among its members,
  // which lets a test preset fields such as trims or a retime rate.
  return read_project_text(project_with(
      tracks({}, track("video", "m", {el(type, "e", name, 0, duration, extra)}), {})));
}

// Builds the command as JSON text. `fields` is appended after a comma when it is not empty, so
// commands that need no more than the address can pass "".
std::string cmd(const std::string& type, const std::string& fields,
                const std::string& track = "m", const std::string& elem = "e") {
  return "{\"type\":\"" + type + "\",\"payload\":{\"trackId\":\"" + track +
         "\",\"elementId\":\"" + elem + "\"" + (fields.empty() ? "" : "," + fields) + "}}";
}

TEST(ElementAddressing, MissingElementOrTrackGivesOneTextAndChangesNothing) {
  // "dup" is both the main track's id and an overlay track's; only the first found is searched.
  auto p = read_project_text(project_with(
      tracks({track("text", "dup", {el("text", "x", "X", 0, 10)}), track("text", "o", {})},
             track("video", "dup", {el("video", "v", "Clip", 0, 10)}), {})));
  // One snapshot serves for the whole table: the refused commands run on the same project, and any
  // change by one of them would show in the comparison at the end.
  const std::string before = text_of(p);
  Env env;
  struct Case {
    std::string track, element, want;
  };
  // The element v is on the main track "dup", so asking for it on "o" or on an unknown track
  // fails. x is on the overlay "dup", but the main track is the one found first and does not hold
  // it.
  for (const Case& c : {Case{"o", "v", "element not found: v on o"},
                        Case{"nope", "v", "element not found: v on nope"},
                        Case{"dup", "x", "element not found: x on dup"}}) {
    for (std::string kind : {"setElementMuted", "setElementLoop", "detachAudio",
                                    "freezeFrame", "reverseClip", "changeSpeed", "fadeElement"}) {
      // Each payload carries the members its command needs, so that the address is what fails.
      // detachAudio and reverseClip need none.
      std::string fields = kind == "setElementMuted"  ? "\"muted\":true"
                           : kind == "setElementLoop" ? "\"enabled\":true"
                           : kind == "freezeFrame"
                               ? "\"sourceTimeSeconds\":1,\"holdDurationSeconds\":1"
                           : kind == "changeSpeed" ? "\"speed\":2"
                           : kind == "fadeElement" ? "\"duration\":5,\"direction\":\"in\""
                                                   : "";
      Outcome o = apply(p, cmd(kind, fields, c.track, c.element), env);
      ASSERT_FALSE(o) << kind;
      EXPECT_EQ(o.error(), c.want) << kind;
    }
  }
  EXPECT_EQ(text_of(p), before);
}

// The counterpart to the test above. Once the address is found, the edit reaches all three
// elements with this pair of ids, two on an overlay track and one on the main track, while the
// selection names the pair a single time.
TEST(ElementAddressing, EditsEveryDuplicateAndSelectsThePairOnce) {
  // The graphic list is given as empty and the effect list as absent, to check that an edit keeps
  // the two apart when the project is written.
  auto p = read_project_text(project_with(tracks(
      {track("video", "m", {el("video", "e", "A", 0, 10), el("video", "e", "B", 20, 10)})},
      track("video", "m", {el("video", "e", "C", 0, 10)}), {},
      std::vector<std::string>{}, std::nullopt)));
  Env env;
  Outcome o = apply(p, cmd("setElementMuted", "\"muted\":true"), env);
  ASSERT_TRUE(o);
  EXPECT_EQ(selected(o), std::vector<std::string>{"m/e"});
  EXPECT_TRUE(o->selection->selectedKeyframes.empty());
  EXPECT_FALSE(o->selection->keyframeSelectionAnchor);
  EXPECT_FALSE(o->createdSceneId);
  const auto& t = scene_tracks(p);
  EXPECT_TRUE(t.main.elements()[0].visual()->muted);
  EXPECT_TRUE(t.overlay[0].elements()[0].visual()->muted);
  EXPECT_TRUE(t.overlay[0].elements()[1].visual()->muted);
  // An empty graphic list stays empty and an absent effect list stays absent.
  ASSERT_TRUE(t.graphic);
  EXPECT_TRUE(t.graphic->empty());
  EXPECT_FALSE(t.effect);
  EXPECT_NE(text_of(p).find("\"graphic\":[]"), std::string::npos);
  EXPECT_EQ(text_of(p).find("\"effect\""), std::string::npos);
}

// On image and video elements the state is stored in fields. A tag in the name that could
// contradict them is taken out by the same edit, whether the new value is true or false.
TEST(MuteLoopDetach, VisualElementsSetFieldsAndDropStateTags) {
  Env env;
  // Three tags are removed and [reversed] stays, since reversal is still recorded in the name. The
  // single spaces around the removed tags remain, which leaves four in a row.
  auto p = one("image", "Clip [muted] [loop] [freeze=2.000] [reversed]");
  ASSERT_TRUE(apply(p, cmd("setElementMuted", "\"muted\":true"), env));
  const auto* e = element(p, "e");
  EXPECT_EQ(e->type(), ElementKind::Image);
  EXPECT_TRUE(e->visual()->muted);
  EXPECT_EQ(e->name(), "Clip    [reversed]");  // inner spaces stay

  p = one("video", "  Clip [loop]  ");
  ASSERT_TRUE(apply(p, cmd("setElementMuted", "\"muted\":false"), env));
  EXPECT_FALSE(element(p, "e")->visual()->muted);
  // Spaces at both ends go as well, here those around the name and the one before the removed tag.
  EXPECT_EQ(element(p, "e")->name(), "Clip");

  // The loop command also drops a tag that belongs to another state.
  p = one("video", "Clip [audio_detached]");
  ASSERT_TRUE(apply(p, cmd("setElementLoop", "\"enabled\":true"), env));
  EXPECT_TRUE(element(p, "e")->visual()->loop);
  EXPECT_EQ(element(p, "e")->name(), "Clip");
}

// Kinds without these fields keep the state as a tag in the name. Setting a flag twice gives the
// same name as setting it once, while detachAudio is a toggle and takes its tag off the second
// time.
TEST(MuteLoopDetach, OtherKindsUseNameFlags) {
  Env env;
  struct Step {
    std::string command, fields, want;
  };
  struct Case {
    std::string type, name;
    std::vector<Step> steps;
  };
  // A tag with a value, [muted=1], is replaced by the plain flag, and an empty name gets the tag
  // without a leading space. If the flag is already there the name is not touched at all, so "
  // Title [loop] " keeps its outer spaces; otherwise they would be trimmed away.
  const std::vector<Case> cases = {
      {"audio", "Music",
       {{"setElementMuted", "\"muted\":true", "Music [muted]"},
        {"setElementMuted", "\"muted\":true", "Music [muted]"},
        {"setElementMuted", "\"muted\":false", "Music"}}},
      {"text", "Title [muted=1]", {{"setElementMuted", "\"muted\":true", "Title [muted]"}}},
      {"text", "", {{"setElementMuted", "\"muted\":true", "[muted]"}}},
      {"text", " Title [loop] ", {{"setElementLoop", "\"enabled\":true", " Title [loop] "}}},
      {"text", "Title [loop]", {{"setElementLoop", "\"enabled\":false", "Title"}}},
      {"sticker", "Logo",
       {{"detachAudio", "", "Logo [audio_detached]"}, {"detachAudio", "", "Logo"}}},
  };
  for (const Case& c : cases) {
    auto p = one(c.type, c.name);
    for (const Step& s : c.steps) {
      // The steps of a case run on one project, so each starts from the name the step before it
      // left.
      ASSERT_TRUE(apply(p, cmd(s.command, s.fields), env));
      EXPECT_EQ(element(p, "e")->name(), s.want) << c.type << " " << c.name << " " << s.command;
    }
    EXPECT_EQ(project_model::to_word(element(p, "e")->type()), c.type);
  }
}

TEST(MuteLoopDetach, DetachAudioTogglesAndCountsTheTagAsDetached) {
  Env env;
  auto p = one("video", "Clip");
  ASSERT_TRUE(apply(p, cmd("detachAudio", ""), env));
  EXPECT_TRUE(element(p, "e")->visual()->audioDetached);
  ASSERT_TRUE(apply(p, cmd("detachAudio", ""), env));
  EXPECT_FALSE(element(p, "e")->visual()->audioDetached);

  // The field is false here but the tag counts as detached, so the toggle switches to attached.
  // Looking at the field alone would turn it to true.
  p = one("video", "Clip [audio_detached]");
  ASSERT_TRUE(apply(p, cmd("detachAudio", ""), env));
  EXPECT_FALSE(element(p, "e")->visual()->audioDetached);
  EXPECT_EQ(element(p, "e")->name(), "Clip");
}

TEST(FreezeFrame, VisualPositionsRoundHalfAwayAndSaturate) {
  Env env;
  struct Case {
    std::string seconds;
    std::int64_t want;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const Case& c : {Case{"1.5", 1500000}, Case{"0.0000025", 3}, Case{"-0.0000025", -3},
                        Case{"1e300", std::numeric_limits<std::int64_t>::max()},
                        Case{"-1e300", std::numeric_limits<std::int64_t>::min()}}) {
    // Muted both as a field and as a tag: the freeze drops the tag and leaves the field alone.
    auto p = one("video", "Clip [muted]", "\"muted\":true");
    ASSERT_TRUE(apply(p,
                      cmd("freezeFrame", "\"sourceTimeSeconds\":" + c.seconds +
                                             ",\"holdDurationSeconds\":3"),
                      env));
    const auto* v = element(p, "e")->visual();
    EXPECT_EQ(v->freezeAtTicks, c.want) << c.seconds;
    EXPECT_TRUE(v->muted);
    EXPECT_EQ(v->name, "Clip");
    EXPECT_EQ(v->duration, 240000);  // the hold length does not enter the edit
  }
  // NaN cannot come through JSON; the edit itself maps it to 0.
  auto p = one("image", "I");
  // The edit is called directly on the element, past the command parser.
  project_model::TimelineElement& e = p.scenes[0].tracks.main.elements()[0];
  freeze_element(e, nan);
  EXPECT_EQ(e.visual()->freezeAtTicks, 0);
  EXPECT_EQ(e.type(), ElementKind::Image);
}

TEST(FreezeFrame, OtherKindsGetAValueTagFromTheGivenSeconds) {
  Env env;
  // The old freeze tag is replaced, not joined by a second one. The new value is the source time
  // with three decimals; the hold length of 1 does not appear.
  auto p = one("text", "Title [freeze=1.000]");
  ASSERT_TRUE(apply(p, cmd("freezeFrame", "\"sourceTimeSeconds\":2.5,\"holdDurationSeconds\":1"),
                    env));
  EXPECT_EQ(element(p, "e")->name(), "Title [freeze=2.500]");
  p = one("text", "");
  ASSERT_TRUE(apply(p, cmd("freezeFrame", "\"sourceTimeSeconds\":1,\"holdDurationSeconds\":1"),
                    env));
  EXPECT_EQ(element(p, "e")->name(), "[freeze=1.000]");
}

// Playing backwards exchanges what is cut off at the start and at the end, so 120000/0 becomes
// 0/120000. A second reversal restores both the trims and the name.
TEST(ReverseClip, SwapsVisualTrimsAndTogglesTheTag) {
  Env env;
  auto p = one("video", "Clip", "\"trimStart\":120000,\"trimEnd\":0");
  ASSERT_TRUE(apply(p, cmd("reverseClip", ""), env));
  EXPECT_EQ(element(p, "e")->visual()->trimStart, 0);
  EXPECT_EQ(element(p, "e")->visual()->trimEnd, 120000);
  EXPECT_EQ(element(p, "e")->name(), "Clip [reversed]");
  ASSERT_TRUE(apply(p, cmd("reverseClip", ""), env));
  EXPECT_EQ(element(p, "e")->visual()->trimStart, 120000);
  EXPECT_EQ(element(p, "e")->name(), "Clip");

  struct Case {
    std::string type, name, want;
  };
  // Just the plain flag counts as reversed. [reversed=1] is therefore treated as not reversed and
  // replaced by the flag, while a real [reversed] is taken off and other tags, such as [muted],
  // stay.
  for (const Case& c : {Case{"audio", "Music", "Music [reversed]"},
                        Case{"image", "Clip [reversed=1]", "Clip [reversed]"},
                        Case{"text", "", "[reversed]"},
                        Case{"video", "Clip [muted] [reversed]", "Clip [muted]"}}) {
    auto q = one(c.type, c.name, "");
    ASSERT_TRUE(apply(q, cmd("reverseClip", ""), env));
    EXPECT_EQ(element(q, "e")->name(), c.want) << c.type;
  }
  // Different trims make a swap visible: it would have written "trimEnd":5.
  auto a = one("audio", "A", "\"trimStart\":5,\"trimEnd\":7");
  ASSERT_TRUE(apply(a, cmd("reverseClip", ""), env));
  EXPECT_EQ(text_of(a).find("\"trimEnd\":5"), std::string::npos);  // audio trims stay
}

// For video and image the new duration is the old one times the previous speed divided by the new
// speed, rounded to a whole tick. Text and audio keep their duration and just get the tag.
TEST(ChangeSpeed, TableOfSpeedsAndPreviousSpeeds) {
  Env env;
  struct Case {
    std::string type, name, extra;
    std::int64_t duration;
    std::string speed;
    std::int64_t want_duration;
    std::string want_name;
  };
  // The previous speed comes from the name tag or the retime rate, otherwise it is 1: 120000 at
  // speed 2 set to 0.5 gives 120000 * 2 / 0.5 = 480000. Old and new speeds are held to 0.1 to 3,
  // so a rate of 10 counts as 3 and a request for 5 gives 300000 / 3. A tag with an unreadable or
  // missing value counts as 1 and is replaced. Without its closing bracket "[speed=2" is ordinary
  // text, so it stays and a tag is added. 100001 / 2 = 50000.5 rounds up to 50001.
  const std::vector<Case> cases = {
      {"video", "Clip", "", 240000, "2", 120000, "Clip [speed=2.000]"},
      {"video", "Clip [speed=2.000]", "", 120000, "0.5", 480000, "Clip [speed=0.500]"},
      {"video", "Clip", "", 300000, "5", 100000, "Clip [speed=3.000]"},
      {"video", "Clip", "", 100000, "0", 1000000, "Clip [speed=0.100]"},
      {"video", "Clip", "", 100000, "-1", 1000000, "Clip [speed=0.100]"},
      {"video", "Clip", "\"retime\":{\"rate\":2}", 100000, "1", 200000, "Clip [speed=1.000]"},
      {"video", "Clip", "\"retime\":{\"rate\":10}", 100000, "1", 300000, "Clip [speed=1.000]"},
      {"video", "Clip [speed=abc]", "", 100000, "1", 100000, "Clip [speed=1.000]"},
      {"video", "Clip [speed=2", "", 100000, "1", 100000, "Clip [speed=2 [speed=1.000]"},
      {"image", "I", "", 240000, "2", 120000, "I [speed=2.000]"},
      {"text", "T", "", 240000, "2", 240000, "T [speed=2.000]"},
      {"audio", "A", "\"retime\":{\"rate\":2}", 240000, "2", 240000, "A [speed=2.000]"},
      {"video", "Clip", "", 100001, "2", 50001, "Clip [speed=2.000]"},
      {"video", "Clip [speed]", "", 100, "1.5", 67, "Clip [speed=1.500]"},
  };
  for (const Case& c : cases) {
    auto p = one(c.type, c.name, c.extra, c.duration);
    ASSERT_TRUE(apply(p, cmd("changeSpeed", "\"speed\":" + c.speed), env)) << c.name;
    const auto* e = element(p, "e");
    EXPECT_EQ(e->duration(), c.want_duration) << c.name << " speed " << c.speed;
    EXPECT_EQ(e->name(), c.want_name) << c.name;
    // A retime member given at the start is still written out after the edit.
    if (c.extra.find("retime") != std::string::npos) {
      EXPECT_NE(text_of(p).find("\"retime\":{\"rate\":"), std::string::npos);
    }
  }
  // Values that are not finite become normal speed; infinity does not end up at the upper limit of
  // 3.
  EXPECT_EQ(clamp_speed(std::numeric_limits<double>::quiet_NaN()), 1.0);
  EXPECT_EQ(clamp_speed(std::numeric_limits<double>::infinity()), 1.0);
}

// At speed 0.1 the duration would be ten times the largest 64-bit value, so it stays at that
// largest value instead of overflowing.
TEST(ChangeSpeed, HugeDurationsSaturate) {
  Env env;
  auto p = one("video", "Clip", "", std::numeric_limits<std::int64_t>::max());
  ASSERT_TRUE(apply(p, cmd("changeSpeed", "\"speed\":0.1"), env));
  EXPECT_EQ(element(p, "e")->duration(), std::numeric_limits<std::int64_t>::max());
}

// Fades work differently from the other tags: each call adds a label at the end, even when one for
// the same direction exists. The duration arrives in ticks and is written in seconds, so 500000
// becomes 0.500.
TEST(FadeElement, AppendsLabelsWithoutReplacingOrTrimming) {
  Env env;
  auto p = one("video", "Clip");
  ASSERT_TRUE(apply(p, cmd("fadeElement", "\"duration\":500000,\"direction\":\"in\""), env));
  EXPECT_EQ(element(p, "e")->name(), "Clip [fade_in=0.500]");
  ASSERT_TRUE(apply(p, cmd("fadeElement", "\"duration\":1000000,\"direction\":\"out\""), env));
  ASSERT_TRUE(apply(p, cmd("fadeElement", "\"duration\":250000,\"direction\":\"in\""), env));
  EXPECT_EQ(element(p, "e")->name(), "Clip [fade_in=0.500] [fade_out=1.000] [fade_in=0.250]");
  struct Case {
    std::string name, duration, want;
  };
  // The label, with its leading space, is appended to the name as it stands: an empty name ends up
  // starting with a space, and " X " gets two spaces before the label. Zero and negative durations
  // are written too, and 1234567 rounds to 1.235.
  for (const Case& c : {Case{"", "500000", " [fade_in=0.500]"},
                        Case{"X", "0", "X [fade_in=0.000]"},
                        Case{"X", "-500000", "X [fade_in=-0.500]"},
                        Case{"X", "1234567", "X [fade_in=1.235]"},
                        Case{" X ", "1000", " X  [fade_in=0.001]"}}) {
    auto q = one("image", c.name);
    ASSERT_TRUE(
        apply(q, cmd("fadeElement", "\"duration\":" + c.duration + ",\"direction\":\"in\""), env));
    EXPECT_EQ(element(q, "e")->name(), c.want);
    EXPECT_EQ(element(q, "e")->type(), ElementKind::Image);
  }
}

}  // namespace
}  // namespace editor_commands
