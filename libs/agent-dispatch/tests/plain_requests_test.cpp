// Requests typed as people type them, each carried out through the editor's commands on a small
// project, and what the person expects checked on the edited project.
#include <gtest/gtest.h>

#include "plain_requests_support.h"
#include "render-resolve/element_params.h"

using namespace plain_requests_test;

namespace {

// One row of the corpus: the sentence, a check on what it did, and the state it starts from. The
// check receives the Outcome of this sentence alone; a request named in "before" is checked for
// success by the test body, not by the row.
struct Case {
  const char* said;
  std::function<void(const Outcome&)> expect;
  // With the first clip selected by default, a row whose words name another element also shows
  // that the words beat the selection. An empty list stands for nothing selected.
  std::vector<std::string> selection = {"v1"};
  // It runs in the same Runner, so its edits and history are what the main sentence finds. Null
  // means the sentence meets the untouched fixture.
  const char* before = nullptr;  // a request carried out first
};

// Used mostly on dumped JSON, where a row cares that a value is present and not which field holds
// it. Keep the part specific, since it can match a key, a name or a value alike.
bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
// Matches part of the type, so "blur" would also accept a longer type name containing it. An
// absent element has an empty effects list and gives false, so a row that expects false should
// also prove the element is there.
bool has_effect(const Outcome& o, const std::string& id, const std::string& type) {
  for (const auto& e : o.effects(id)) {
    if (has(e, type)) return true;
  }
  return false;
}
// The element's params entry, or null.
Value param_of(const Outcome& o, const std::string& id, const char* key) {
  // An absent element and an absent key both give null. The corner case relies on that to show
  // that the selected clip received no position at all, which a numeric fallback could not tell
  // from a position of 0.
  const Value* e = o.element(id);
  if (!e || !(*e)["params"].contains(key)) return Value();
  return (*e)["params"][key];
}
// Looks at the fixture's title track alone and returns copies. added_title searches all tracks
// instead, for rows that do not care where the title went.
std::vector<Value> texts(const Outcome& o) { return o.on_track("tt"); }
// Returns the first page action of that name as a pointer into the Outcome, valid while the
// Outcome lives, or null. Rows assert on null before they read its settings.
const Value* page(const Outcome& o, const char* action) {
  for (const auto& p : o.pages) {
    if (p["action"] == action) return &p;
  }
  return nullptr;
}

// Where the renderer draws an element on the fixture's 64 x 36 canvas, by its own geometry: a
// title's box from its words and look, a picture's from the size of its media, which the
// assistant does not know (any shape must land where the words say).
struct Drawn {
  // Edges are in canvas pixels with y growing downwards, so the top third of the 36 high canvas is
  // 0 to 12 and the bottom third 24 to 36.
  double left = 0, top = 0, right = 0, bottom = 0;
};
// The renderer gives a centre and a size; half the size on either side gives the edges. A centre
// at 32 with a width of 9 covers 27.5 to 36.5. Rotation is not considered.
Drawn drawn(const render_resolve::LayerGeometry& g) {
  return {g.centerX - g.width / 2, g.centerY - g.height / 2, g.centerX + g.width / 2, g.centerY + g.height / 2};
}
// The box depends on the words as well as the style, so the params passed in must include
// "content".
Drawn drawn_title(const Value& e) { return drawn(render_resolve::text_layer_geometry(64, 36, e["params"].get<Value::object_t>())); }
// The caller supplies the media size because the project does not hold it. The media is first
// fitted to the canvas, then the element's scale and position apply: a 64 x 64 picture fits at 36
// x 36, and at a scale of 0.25 becomes 9 x 9.
Drawn drawn_picture(const Value& e, std::uint32_t media_w, std::uint32_t media_h) {
  return drawn(render_resolve::fit_layer_geometry(64, 36, media_w, media_h,
                                                  render_resolve::static_transform(e["params"].get<Value::object_t>())));
}
// The title the request added with these words.
const Value* added_title(const Outcome& o, const char* words) {
  // If several titles carry the same words the last one met wins. The pointer leads into
  // o.project, so it must not outlive the Outcome.
  const Value* hit = nullptr;
  each_track(o.project, [&](const Value& t, const char*) {
    for (const auto& e : t["elements"]) {
      // The words have to match exactly, so a title that also took in part of the instruction,
      // such as "Hello at the top", is not found and the row fails.
      if (e["type"] == "text" && e["params"].value("content", "") == words) hit = &e;
    }
  });
  return hit;
}
// The caller gives the vertical band, and the full canvas width is the horizontal limit, so a
// title that is in the right third but runs off the side fails too.
void title_within(const Outcome& o, const char* words, double top, double bottom) {
  const Value* t = added_title(o, words);
  // Guards the dereference below. A fatal failure leaves just this helper, so the calling row
  // carries on with its next statement.
  ASSERT_NE(t, nullptr) << words;
  const Drawn d = drawn_title(*t);
  EXPECT_GE(d.top, top) << d.top << " - " << d.bottom;
  EXPECT_LE(d.bottom, bottom) << d.top << " - " << d.bottom;
  EXPECT_GE(d.left, 0);
  EXPECT_LE(d.right, 64);
}

// Where the last element of the open scene ends: the video's length.
std::int64_t video_end(const Outcome& o) {
  // The furthest end over all tracks, not just the main one. In the fixture the clips, the logo
  // and the music each reach 8 s, so trimming the clips alone would leave this at 8 s. A project
  // without elements gives 0.
  std::int64_t end = 0;
  each_track(o.project, [&](const Value& t, const char*) {
    for (const auto& e : t["elements"]) end = std::max(end, e["startTime"].get<std::int64_t>() + e["duration"].get<std::int64_t>());
  });
  return end;
}

void nothing_changed(const Outcome& o) {
  // Compares the whole project with a fresh fixture, so it suits rows without an earlier request.
  // Together with the empty step list it shows that the request was refused while planning, before
  // any command ran.
  EXPECT_EQ(o.project, project_fixture());
  EXPECT_TRUE(o.steps.empty());
}

// One edit, one undo step, and no refusal on the way.
void one_edit(const Outcome& o) {
  EXPECT_EQ(o.failure, "");
  // A plan may bring a sentence of its own; for an edit that is carried out there must be none, or
  // the person would read a refusal beside a change.
  EXPECT_EQ(o.reply, "");
  // Counts history entries, not commands: Runner joins what one request made, so a request that
  // trims several elements still gives 1. A request that changed nothing gives 0 and fails here.
  EXPECT_EQ(o.undo_steps, 1);
}

// Every row starts from its own Runner, so rows can be added or moved without affecting each
// other. Expected times follow from the fixture's layout and are in ticks, with S for one second.
// A wrong element is as much a failure as a wrong value, so many rows also check that a neighbour
// stayed as it was.
const Case kCases[] = {
    // Cuts and trims, "by" against "to", and which clip.
    {"cut the first 3 seconds", [](const Outcome& o) { one_edit(o); EXPECT_EQ(o.ticks("v1", "duration"), 1 * S); EXPECT_EQ(o.ticks("v1", "trimStart"), 3 * S); }},
    {"trim the end by 2s", [](const Outcome& o) { one_edit(o); EXPECT_EQ(o.ticks("v1", "duration"), 2 * S); EXPECT_EQ(o.ticks("v1", "trimStart"), 0); }},
    {"trim to 3 seconds", [](const Outcome& o) { one_edit(o); EXPECT_EQ(o.ticks("v1", "duration"), 3 * S); }},
    {"trimm it to 1.5 secs pls", [](const Outcome& o) { one_edit(o); EXPECT_EQ(o.ticks("v1", "duration"), 1'500'000); }},
    {"cut the last 1 second of the second clip", [](const Outcome& o) {
       // 4 s less 1 s leaves 3 s on the second clip. The first clip is the selected one, so its
       // unchanged 4 s show that "second" decided the target.
       one_edit(o);
       EXPECT_EQ(o.ticks("v2", "duration"), 3 * S);
       EXPECT_EQ(o.ticks("v1", "duration"), 4 * S);
     }},
    {"shorten clip2 by 500ms", [](const Outcome& o) { one_edit(o); EXPECT_EQ(o.ticks("v2", "duration"), 3'500'000); }},
    {"trim 1 second off the start of the second clip", [](const Outcome& o) { one_edit(o); EXPECT_EQ(o.ticks("v2", "trimStart"), 1 * S); }},
    {"trim the first clip to 10 seconds", [](const Outcome& o) {
       // The clip is 4 s long on the timeline and trimming does not lengthen it, not even by the 2
       // s of media it has to spare. The reply states the present length so the person can choose
       // a smaller one.
       EXPECT_TRUE(has(o.reply, "4 s long")) << o.reply;
       nothing_changed(o);
     }},
    // Split, at a time of the timeline or of the clip named.
    {"split the clip at 2 seconds", [](const Outcome& o) { one_edit(o); EXPECT_EQ(o.on_track("main").size(), 3u); EXPECT_EQ(o.ticks("v1", "duration"), 2 * S); }},
    {"spilt clip2 at 1s", [](const Outcome& o) { one_edit(o); EXPECT_EQ(o.on_track("main").size(), 3u); EXPECT_EQ(o.ticks("v2", "duration"), 1 * S); }},
    {"cut it at 0:02", [](const Outcome& o) { one_edit(o); EXPECT_EQ(o.ticks("v1", "duration"), 2 * S); }},
    {"split the second clip in half", [](const Outcome& o) { one_edit(o); EXPECT_EQ(o.ticks("v2", "duration"), 2 * S); }},
    // Delete: the words win over the selection; a thing that is not there is said so.
    {"delete the second clip", [](const Outcome& o) { one_edit(o); EXPECT_EQ(o.element("v2"), nullptr); EXPECT_NE(o.element("v1"), nullptr); }},
    {"delete the third clip", [](const Outcome& o) { EXPECT_EQ(o.reply, "There is no third clip."); nothing_changed(o); }},
    {"get rid of clip2", [](const Outcome& o) { one_edit(o); EXPECT_EQ(o.element("v2"), nullptr); }},
    {"delte the logo", [](const Outcome& o) { one_edit(o); EXPECT_EQ(o.element("logo"), nullptr); EXPECT_NE(o.element("v1"), nullptr); }},
    {"remove the title", [](const Outcome& o) { one_edit(o); EXPECT_EQ(o.element("t1"), nullptr); }},
    {"delete the last clip", [](const Outcome& o) { one_edit(o); EXPECT_EQ(o.element("v2"), nullptr); }},
    {"delete the beach clip", [](const Outcome& o) { one_edit(o); EXPECT_EQ(o.element("v1"), nullptr); EXPECT_NE(o.element("v2"), nullptr); }, {"v2"}},
    // Duplicate, move, gaps.
    {"duplicate the first clip", [](const Outcome& o) {
       // Counting by media finds the copy whatever id it was given and whichever track it landed
       // on.
       one_edit(o);
       int copies = 0;
       each_track(o.project, [&](const Value& t, const char*) {
         for (const auto& e : t["elements"]) copies += e["mediaId"] == "m-v1";
       });
       // The original and one copy; 1 would mean nothing was added, and 3 that the step ran twice.
       EXPECT_EQ(copies, 2);
     }},
    {"move the logo to 2 seconds", [](const Outcome& o) { one_edit(o); EXPECT_EQ(o.ticks("logo", "startTime"), 2 * S); }},
    {"close the gaps", [](const Outcome& o) { one_edit(o); EXPECT_EQ(o.ticks("v2", "startTime"), 0); }, {"v1"}, "delete the first clip"},
    // Speed and time.
    {"speed up clip2 by 2x", [](const Outcome& o) {
       // Twice the speed halves the length, 4 s to 2 s, while the selected first clip keeps its 4
       // s.
       one_edit(o);
       EXPECT_EQ(o.ticks("v2", "duration"), 2 * S);
       EXPECT_EQ(o.ticks("v1", "duration"), 4 * S);
     }},
    {"make the second clip half speed", [](const Outcome& o) { one_edit(o); EXPECT_EQ(o.ticks("v2", "duration"), 8 * S); }},
    {"slow mo the first clip", [](const Outcome& o) { one_edit(o); EXPECT_EQ(o.ticks("v1", "duration"), 8 * S); }},
    {"play it at 1.5x", [](const Outcome& o) { one_edit(o); EXPECT_NEAR(static_cast<double>(o.ticks("v1", "duration")), 4e6 / 1.5, 1); }},
    {"set the speed to 1000x", [](const Outcome& o) {
       // The value is refused, not pulled to the nearest limit: the reply names the range and
       // repeats the number as it was said.
       EXPECT_EQ(o.reply, "The speed can be from 0.1\u00d7 to 3\u00d7; 1000\u00d7 is outside that.");
       nothing_changed(o);
     }},
    {"reverse the second clip", [](const Outcome& o) { one_edit(o); EXPECT_TRUE(has(o.name("v2"), "reversed")) << o.name("v2"); EXPECT_FALSE(has(o.name("v1"), "reversed")); }},
    {"freeze frame at 1s for 3 seconds", [](const Outcome& o) {
       // Searches the dumped main track, so the row does not depend on which element or field
       // records the freeze. It does not check the 3 s length.
       one_edit(o);
       EXPECT_TRUE(has(o.project["scenes"][0]["tracks"]["main"].dump(), "freeze")) << o.project["scenes"][0]["tracks"]["main"].dump();
     }},
    {"loop the music", [](const Outcome& o) { one_edit(o); EXPECT_TRUE(has(o.element("a1")->dump(), "loop")) << o.element("a1")->dump(); }},
    // A count of loops is how often the clip plays in all: its 4 s of media three times, what
    // follows on its track moved on, its trims kept.
    {"loop the clip 3 times", [](const Outcome& o) {
       one_edit(o);
       // For a clip looped by count the loop is a flag on the element. The row for the music looks
       // for it in the name instead.
       EXPECT_EQ(o.element("v1")->value("loop", false), true) << o.element("v1")->dump();
       // Three plays of 4 s in all make 12 s, not 4 s plus three more plays, which would be 16 s.
       EXPECT_EQ(o.ticks("v1", "duration"), 12 * S);
       EXPECT_EQ(o.ticks("v1", "trimStart"), 0);
       // The spare 2 s stay hidden: repeating plays the trimmed part again and does not open up
       // more of the media.
       EXPECT_EQ(o.ticks("v1", "trimEnd"), 2 * S);
       EXPECT_EQ(o.ticks("v2", "startTime"), 12 * S);
       // The move to make room stays on the clip's own track; an overlay that starts at 0 is left
       // alone.
       EXPECT_EQ(o.ticks("logo", "startTime"), 0);
     }},
    {"repeat clip2 twice", [](const Outcome& o) {
       // "Twice" is a total as well, so 4 s become 8 s. Here the named clip is not the selected
       // one, hence the check on v1.
       one_edit(o);
       EXPECT_EQ(o.element("v2")->value("loop", false), true);
       EXPECT_EQ(o.ticks("v2", "duration"), 8 * S);
       EXPECT_EQ(o.ticks("v1", "duration"), 4 * S);
     }},
    {"loop the music 3 times", [](const Outcome& o) { one_edit(o); EXPECT_TRUE(has(o.name("a1"), "loop")) << o.name("a1"); EXPECT_EQ(o.ticks("a1", "duration"), 24 * S); }},
    {"loop it 3 times", [](const Outcome& o) { one_edit(o); EXPECT_EQ(o.ticks("v2", "duration"), 6 * S); }, {"v2"}, "speed up clip2 by 2x"},
    {"loop the logo 3 times", [](const Outcome& o) {
       // The reply opens with the element's label, capitalised as the start of a sentence,
       // although the file is called "logo.png".
       EXPECT_EQ(o.reply, "Logo.png is a still picture, with nothing to play again; set how long it lasts instead.");
       nothing_changed(o);
     }},
    {"loop it 0 times", [](const Outcome& o) { EXPECT_EQ(o.reply, "A clip can play from 1 to 1000 times; 0 is outside that."); nothing_changed(o); }},
    {"loop it 20000 times", [](const Outcome& o) { EXPECT_EQ(o.reply, "A clip can play from 1 to 1000 times; 20000 is outside that."); nothing_changed(o); }},
    // The length of the whole video: what runs past the new end is trimmed to it, what starts
    // after it deleted; "it" and "the video" are the whole when the selected clip is shorter.
    {"make the video 6 seconds long", [](const Outcome& o) {
       // The new end at 6 s falls inside the second clip, which runs from 4 to 8 s and keeps 2 s.
       // The music and the logo run to 8 s as well and are cut to 6 s, while the first clip and
       // the title end earlier and are untouched.
       one_edit(o);
       EXPECT_EQ(video_end(o), 6 * S);
       EXPECT_EQ(o.ticks("v2", "duration"), 2 * S);
       // What is cut off remains as trimmed media, so the trim at the end grows from 0 to 2 s and
       // the clip can be pulled out again.
       EXPECT_EQ(o.ticks("v2", "trimEnd"), 2 * S);
       EXPECT_EQ(o.ticks("a1", "duration"), 6 * S);
       EXPECT_EQ(o.ticks("logo", "duration"), 6 * S);
       EXPECT_EQ(o.ticks("v1", "duration"), 4 * S);
       EXPECT_EQ(o.ticks("t1", "duration"), 3 * S);
     }},
    {"make the video 6 seconds long", [](const Outcome& o) { one_edit(o); EXPECT_EQ(video_end(o), 6 * S); }, {}},
    {"trim the whole thing to 3 seconds", [](const Outcome& o) {
       one_edit(o);
       EXPECT_EQ(video_end(o), 3 * S);
       // It starts at 4 s, after the new end at 3 s, so nothing of it would remain. The title ends
       // exactly at 3 s and keeps its length.
       EXPECT_EQ(o.element("v2"), nullptr);
       EXPECT_EQ(o.ticks("v1", "duration"), 3 * S);
       EXPECT_EQ(o.ticks("t1", "duration"), 3 * S);
     }},
    {"make it shorter to 5s", [](const Outcome& o) { one_edit(o); EXPECT_EQ(video_end(o), 5 * S); EXPECT_EQ(o.ticks("v1", "duration"), 4 * S); }},
    {"shorten the whole video by 2 seconds", [](const Outcome& o) { one_edit(o); EXPECT_EQ(video_end(o), 6 * S); EXPECT_EQ(o.ticks("v1", "duration"), 4 * S); }},
    {"make the video 30 seconds long", [](const Outcome& o) {
       // The length quoted is that of the whole video, 8 s, not the 4 s of the selected clip,
       // which shows that "the video" was taken as the whole.
       EXPECT_EQ(o.reply, "The video is 8 s long, so trimming cannot make it 30 s long: add clips or lengthen one first.");
       nothing_changed(o);
     }},
    {"make it shorter to 15s", [](const Outcome& o) { EXPECT_TRUE(has(o.reply, "The video is 8 s long")) << o.reply; nothing_changed(o); }},
    {"trim the project to 8 seconds", [](const Outcome& o) { EXPECT_EQ(o.reply, "The video is already 8 s long."); nothing_changed(o); }},
    // Fades of any element, the music included.
    {"fade out the music at the end", [](const Outcome& o) {
       // The editor keeps a fade as a tag in the element's name, so the name is what the rows on
       // fades read. The first clip is selected and must not get the tag meant for the music.
       one_edit(o);
       EXPECT_TRUE(has(o.name("a1"), "fade_out")) << o.name("a1");
       EXPECT_FALSE(has(o.name("v1"), "fade")) << o.name("v1");
     }},
    {"fade in the title", [](const Outcome& o) { one_edit(o); EXPECT_TRUE(has(o.name("t1"), "fade_in")) << o.name("t1"); }},
    {"add a 2 second fade out to clip2", [](const Outcome& o) { one_edit(o); EXPECT_TRUE(has(o.name("v2"), "fade_out=2")) << o.name("v2"); }},
    {"fade the first clip in", [](const Outcome& o) { one_edit(o); EXPECT_TRUE(has(o.name("v1"), "fade_in=1")) << o.name("v1"); }},
    // Sound: mute, volume by and to, pan, effects, detach, silences.
    {"mute the clip", [](const Outcome& o) { one_edit(o); EXPECT_EQ(o.param("v1", "volume", 1), 0); }},
    {"mute the music", [](const Outcome& o) { one_edit(o); EXPECT_EQ(o.param("a1", "volume", 1), 0); EXPECT_EQ(o.param("v1", "volume", 1), 1); }},
    {"remove the sound, mute it", [](const Outcome& o) {
       // Two phrases ask for one thing. Read apart, "remove" could delete the clip and "mute" then
       // have nothing to act on.
       one_edit(o);
       EXPECT_EQ(o.steps.size(), 1u);
       EXPECT_NE(o.element("v1"), nullptr);
       // The fallback of 1 stands for full volume, so a clip with no volume written fails this
       // check instead of passing as silent.
       EXPECT_EQ(o.param("v1", "volume", 1), 0);
     }},
    {"turn the music down a bit", [](const Outcome& o) { one_edit(o); EXPECT_NEAR(o.param("a1", "volume", 1), 0.8, 1e-9); }},
    {"turn the musci up by 50%", [](const Outcome& o) { one_edit(o); EXPECT_NEAR(o.param("a1", "volume", 1), 1.5, 1e-9); }},
    {"set the music volume to 30%", [](const Outcome& o) { one_edit(o); EXPECT_NEAR(o.param("a1", "volume", 1), 0.3, 1e-9); }},
    {"make the music louder", [](const Outcome& o) { one_edit(o); EXPECT_GT(o.param("a1", "volume", 1), 1.0); }},
    {"set the volume to 10000%", [](const Outcome& o) { EXPECT_TRUE(has(o.reply, "0 % to 400 %")) << o.reply; nothing_changed(o); }},
    {"set the master volume to 50%", [](const Outcome& o) { one_edit(o); EXPECT_EQ(o.project["settings"]["masterVolume"], 0.5); }},
    {"set the master volume to 1e308", [](const Outcome& o) {
       // The largest values a double can hold still parse as a number, so the range check has to
       // catch them. The reply gives the range in percent even though the number was said without
       // it.
       EXPECT_TRUE(has(o.reply, "The master volume can be from 0 % to 400 %")) << o.reply;
       nothing_changed(o);
     }},
    {"speed it up 1e308 times", [](const Outcome& o) { EXPECT_TRUE(has(o.reply, "The speed can be from 0.1")) << o.reply; nothing_changed(o); }},
    {"pan the music to the left", [](const Outcome& o) { one_edit(o); EXPECT_TRUE(has(o.element("a1")->dump(), "-1")) << o.element("a1")->dump(); }},
    {"reduce the background noise on the first clip", [](const Outcome& o) { one_edit(o); EXPECT_TRUE(has(o.element("v1")->dump(), "noise-reduction")); }},
    {"add some reverb to the music", [](const Outcome& o) { one_edit(o); EXPECT_TRUE(has(o.element("a1")->dump(), "reverb")); }},
    {"detach the audio from the first clip", [](const Outcome& o) { one_edit(o); EXPECT_TRUE(has(o.element("v1")->dump(), "etached")) << o.element("v1")->dump(); }},
    {"remove the silent parts", [](const Outcome& o) {
       // Cutting silences needs the detection's result first, so this request ends in a job to
       // run. That is why the row looks at the jobs and does not ask for an undo step.
       EXPECT_EQ(o.failure, "");
       ASSERT_FALSE(o.jobs.empty());
       EXPECT_EQ(o.jobs[0]["cmd"], "audio_detect_silence");
     }},
    {"Jump cut on speech pauses in the selected clip", [](const Outcome& o) {
       // The wording selects the mode shown in the label, and "the selected clip" is resolved to
       // the id of the selection. The size is asserted first because the next lines index the
       // list.
       ASSERT_EQ(o.steps.size(), 1u);
       EXPECT_EQ(o.steps[0]["label"], "Smart autocut (speech_pauses)");
       EXPECT_EQ(o.steps[0]["parameters"]["elementId"], "v1");
     }},
    {"remove the silences from the music", [](const Outcome& o) {
       ASSERT_FALSE(o.jobs.empty()) << o.failure;
       // The media id in the job tells the music from the selected clip, whose media is "m-v1".
       EXPECT_TRUE(has(o.jobs[0].dump(), "m-a1")) << o.jobs[0].dump();
     }},
    // Transitions between the clips the words name.
    {"add a crossfade between the two clips", [](const Outcome& o) {
       // A transition is recorded on the clip it leads into, so these rows look at the second clip
       // even though the words name both.
       one_edit(o);
       EXPECT_TRUE(has(o.element("v2")->dump(), "cross-dissolve")) << o.element("v2")->dump();
     }},
    {"put a dissolve between beach and clip2", [](const Outcome& o) { one_edit(o); EXPECT_TRUE(has(o.element("v2")->dump(), "cross-dissolve")); }},
    {"add a wipe transition between the first and second clip", [](const Outcome& o) { one_edit(o); EXPECT_TRUE(has(o.element("v2")->dump(), "wipe-left")); }},
    {"crossfade into clip2 over 1 second", [](const Outcome& o) { one_edit(o); EXPECT_TRUE(has(o.element("v2")->dump(), "cross-dissolve")); }},
    // Looks, with the name kept.
    {"make it black and white", [](const Outcome& o) { one_edit(o); EXPECT_TRUE(has_effect(o, "v1", "grayscale")) << o.element("v1")->dump(); }},
    {"apply grayscale filter to the second clip", [](const Outcome& o) {
       // The look that was named must be the one applied. Checking that the effect is there first
       // also makes the negative check below meaningful, since a missing clip would pass it.
       one_edit(o);
       EXPECT_TRUE(has_effect(o, "v2", "grayscale")) << o.element("v2")->dump();
       EXPECT_FALSE(has_effect(o, "v2", "cinematic"));
     }},
    {"make clip2 sepia", [](const Outcome& o) { one_edit(o); EXPECT_TRUE(has_effect(o, "v2", "sepia")); }},
    {"add a vignette", [](const Outcome& o) { one_edit(o); EXPECT_TRUE(has_effect(o, "v1", "vignette")); }},
    {"blur the logo", [](const Outcome& o) { one_edit(o); EXPECT_TRUE(has_effect(o, "logo", "blur")) << o.element("logo")->dump(); }},
    {"sharpen the first clip", [](const Outcome& o) { one_edit(o); EXPECT_TRUE(has_effect(o, "v1", "sharpen")); }},
    {"apply a cinematic filter", [](const Outcome& o) { one_edit(o); EXPECT_FALSE(o.effects("t1").empty()); }, {"t1"}},
    {"give it a cinematic look", [](const Outcome& o) { one_edit(o); EXPECT_FALSE(o.effects("v1").empty()); }},
    // Colour, with the strength said.
    {"make the video brighter", [](const Outcome& o) { one_edit(o); EXPECT_TRUE(has(o.element("v1")->dump(), "brightness")) << o.element("v1")->dump(); }},
    {"make it a bit darker", [](const Outcome& o) { one_edit(o); EXPECT_TRUE(has(o.element("v1")->dump(), "\"brightness\":0.9")) << o.element("v1")->dump(); }},
    {"more contrast on clip2 pls", [](const Outcome& o) { one_edit(o); EXPECT_TRUE(has(o.element("v2")->dump(), "contrast")); }},
    {"make the colours pop", [](const Outcome& o) { one_edit(o); EXPECT_TRUE(has(o.element("v1")->dump(), "saturation")); }},
    // Size, turn, flip, opacity and place on the picture.
    {"zoom in on the first clip", [](const Outcome& o) { one_edit(o); EXPECT_NEAR(o.param("v1", "transform.scaleX", 1), 1.25, 1e-9); }},
    {"scale the logo to 50%", [](const Outcome& o) { one_edit(o); EXPECT_NEAR(o.param("logo", "transform.scaleX", 1), 0.5, 1e-9); }},
    {"rotate the logo 45 degrees", [](const Outcome& o) { one_edit(o); EXPECT_NEAR(o.param("logo", "transform.rotate"), 45, 1e-9); }},
    {"flip it horizontally", [](const Outcome& o) { one_edit(o); EXPECT_NEAR(o.param("v1", "transform.scaleX", 1), -1, 1e-9); }},
    // A logo's box in the top right quarter of the picture, whatever the shape of its media.
    {"put the logo in the top right corner", [](const Outcome& o) {
       one_edit(o);
       // The assistant does not know the media's shape, so one position has to hold for a square,
       // a wide, a tall and a canvas-shaped picture. At a quarter of the size the 64 x 36 one is
       // 16 x 9, so its centre has to lie between 40 and 56 across and 4.5 and 13.5 down to stay
       // in the quarter.
       for (const auto& [w, h] : {std::pair{64u, 64u}, std::pair{200u, 50u}, std::pair{30u, 60u}, std::pair{64u, 36u}}) {
         const Drawn d = drawn_picture(*o.element("logo"), w, h);
         EXPECT_GE(d.left, 32) << w << "x" << h;
         EXPECT_LE(d.right, 64) << w << "x" << h;
         EXPECT_GE(d.top, 0) << w << "x" << h;
         EXPECT_LE(d.bottom, 18) << w << "x" << h;
       }
       // The selected clip must not be moved in the logo's place, and null here means no position
       // was ever written.
       EXPECT_FALSE(param_of(o, "v1", "transform.positionX").is_number());
     }, {"v1"}, "scale the logo to 25%"},
    {"move the logo to the bottom left", [](const Outcome& o) {
       // Checks the two inner edges, with the halves of the canvas meeting at 32 across and 18
       // down.
       one_edit(o);
       const Drawn d = drawn_picture(*o.element("logo"), 64, 64);
       EXPECT_LE(d.right, 32);
       EXPECT_GE(d.top, 18);
     }, {"v1"}, "scale the logo to 25%"},
    // At its full size the logo fills the picture: it goes into the corner at a quarter of it.
    {"put the logo in the top right corner", [](const Outcome& o) {
       // No earlier request shrank the logo, and a box 36 high cannot lie in a quarter that is 18
       // high. The move therefore changes size and position together, still as one undo step.
       one_edit(o);
       const Drawn d = drawn_picture(*o.element("logo"), 64, 64);
       EXPECT_GE(d.left, 32);
       EXPECT_LE(d.bottom, 18);
       EXPECT_NEAR(d.right - d.left, 9, 1e-6);  // the 64 x 64 logo fits the canvas at 36, a quarter of it
     }},
    {"make the logo 50% transparent", [](const Outcome& o) { one_edit(o); EXPECT_NEAR(o.param("logo", "opacity", 1), 0.5, 1e-9); }},
    // Titles: add with the words said and where, delete.
    {"add a title saying \"Hello\" at the top", [](const Outcome& o) {
       one_edit(o);
       // Settles the words and that the title went to the existing title track. The next row
       // checks where such a title is drawn.
       bool found = false;
       for (const auto& t : texts(o)) found = found || t["params"].value("content", "") == "Hello";
       EXPECT_TRUE(found);
     }},
    // Titles in the third of the picture the words name.
    {"add a text overlay saying Hello at the top", [](const Outcome& o) { one_edit(o); title_within(o, "Hello", 0, 12); }},
    {"add text that says Big Sale at the bottom for 3 seconds", [](const Outcome& o) {
       one_edit(o);
       // A fatal failure returns from the row's check, which keeps the dereference below from
       // meeting null.
       ASSERT_NE(added_title(o, "Big Sale"), nullptr);
       EXPECT_EQ((*added_title(o, "Big Sale"))["duration"], 3 * S);
       // The bottom third of the canvas, whose height of 36 gives thirds of 12.
       title_within(o, "Big Sale", 24, 36);
     }},
    {"add a title", [](const Outcome& o) { EXPECT_TRUE(has(o.reply, "what the title should say")) << o.reply; nothing_changed(o); }},
    // Markers, history and the playhead.
    {"add a marker here", [](const Outcome& o) { one_edit(o); EXPECT_EQ(o.project["scenes"][0]["bookmarks"].size(), 1u); }},
    {"add a marker at 0:05", [](const Outcome& o) {
       one_edit(o);
       ASSERT_EQ(o.project["scenes"][0]["bookmarks"].size(), 1u);
       // On the frame at 5 s.
       EXPECT_NEAR(o.project["scenes"][0]["bookmarks"][0]["time"].get<double>(), 5e6, 1e6 / 30);
     }},
    {"undo that", [](const Outcome& o) { EXPECT_EQ(o.failure, ""); EXPECT_NE(o.element("v2"), nullptr); }, {"v1"}, "delete the second clip"},
    {"jump to 0:10", [](const Outcome& o) { ASSERT_NE(page(o, "seek"), nullptr); EXPECT_EQ((*page(o, "seek"))["timeTicks"], 10 * S); }},
    {"go to the start", [](const Outcome& o) { ASSERT_NE(page(o, "seek"), nullptr); EXPECT_EQ((*page(o, "seek"))["timeTicks"], 0); }},
    // Exports and the canvas.
    {"export as gif", [](const Outcome& o) { ASSERT_NE(page(o, "openExport"), nullptr); EXPECT_TRUE(has(page(o, "openExport")->dump(), "gif")) << page(o, "openExport")->dump(); }},
    {"export in 4k", [](const Outcome& o) { ASSERT_NE(page(o, "openExport"), nullptr); EXPECT_TRUE(has(page(o, "openExport")->dump(), "2160p")) << page(o, "openExport")->dump(); }},
    {"can you export it as webm", [](const Outcome& o) { ASSERT_NE(page(o, "openExport"), nullptr); EXPECT_TRUE(has(page(o, "openExport")->dump(), "webm")); }},
    {"make it vertical", [](const Outcome& o) {
       // The 64 x 36 canvas is turned on its side, not cropped to a fixed format. "It" means the
       // project here, not the selected clip.
       one_edit(o);
       EXPECT_EQ(o.project["settings"]["canvasSize"]["width"], 36);
       EXPECT_EQ(o.project["settings"]["canvasSize"]["height"], 64);
     }},
    {"make it square for instagram", [](const Outcome& o) { one_edit(o); EXPECT_EQ(o.project["settings"]["canvasSize"]["width"], o.project["settings"]["canvasSize"]["height"]); }},
    {"make the title red", [](const Outcome& o) { one_edit(o); EXPECT_TRUE(has(o.element("t1")->dump(), "#ff0000")) << o.element("t1")->dump(); }},
    {"change the title to \"Day one\"", [](const Outcome& o) { one_edit(o); EXPECT_EQ(o.element("t1")->at("params").value("content", ""), "Day one"); }},
    // Several edits in one request.
    {"split the clip at 2 seconds then fade out the end", [](const Outcome& o) {
       // Two edits depend on each other: after the split, the end belongs to a piece that did not
       // exist when the plan was made. Such a step can name its target by track and time, which
       // Runner turns into an id once the split has been applied.
       EXPECT_EQ(o.failure, "");
       const auto main = o.on_track("main");
       ASSERT_EQ(main.size(), 3u);
       // The first piece keeps the id v1. A fade put on it would play in the middle of the old
       // clip.
       EXPECT_FALSE(has(o.name("v1"), "fade")) << o.name("v1");
       // The main track now holds v1, the new piece and v2 in that order. The new piece is taken
       // by position because its id is not known beforehand.
       EXPECT_TRUE(has(main[1]["name"].get<std::string>(), "fade_out")) << Value(main).dump();
       // The split and the fade are applied separately and then joined, so a single undo takes
       // back the whole request.
       EXPECT_EQ(o.undo_steps, 1);
     }},
    {"mute the music and make the first clip black and white", [](const Outcome& o) {
       // The two halves of the sentence have different targets, and neither is allowed to take
       // over the other's: the mute belongs to the music, the look to the clip.
       EXPECT_EQ(o.failure, "");
       EXPECT_EQ(o.param("a1", "volume", 1), 0);
       EXPECT_TRUE(has_effect(o, "v1", "grayscale"));
       EXPECT_EQ(o.undo_steps, 1);
     }},
};

// Holds no state of its own; each instance builds its Runner in the test body. The corpus runs
// under the instantiated name Corpus/PlainRequests, apart from the plain tests below that use the
// same suite name.
class PlainRequests : public ::testing::TestWithParam<Case> {};

// Runs a row in order: set the selection, carry out the earlier request if there is one, then the
// sentence itself, and hand the result to the row's check.
TEST_P(PlainRequests, DoWhatTheWordsSay) {
  const Case& c = GetParam();
  Runner runner;
  // Set before the earlier request, so both requests are planned with the same selection.
  runner.selection = c.selection;
  // The earlier request must really have done its work, or the main sentence would be judged on
  // the wrong project.
  if (c.before) {
    Outcome first = runner.run(c.before);
    ASSERT_EQ(first.failure, "") << c.before;
    // A refused plan has no steps and leaves the failure text empty, so the check above would let
    // it through.
    ASSERT_FALSE(first.steps.empty()) << c.before << ": " << first.reply;
  }
  // Undo steps are counted from the start of this run, so entries made by the earlier request are
  // not included and one_edit still expects 1.
  Outcome o = runner.run(c.said);
  // Has to be in scope before the check runs. The failures are reported from small shared helpers,
  // and this adds the sentence and the steps it was turned into, or the reply if there were none.
  SCOPED_TRACE(std::string(c.said) + " -> " + (o.steps.empty() ? "no steps: " + o.reply : Value(o.steps).dump()) +
               (o.failure.empty() ? "" : " / failed: " + o.failure));
  // A fatal assertion inside the row's check ends just that check, which is why nothing that
  // depends on it follows here.
  c.expect(o);
}

// Without this line the rows would not run. Each row becomes a test numbered by its position, so a
// row put in the middle shifts the numbers of those after it.
INSTANTIATE_TEST_SUITE_P(Corpus, PlainRequests, ::testing::ValuesIn(kCases));

// Numbers a command does not take are refused with its limits, also when a step comes from
// elsewhere than the rules (a model's plan): nothing claims success after holding them silently.
TEST(PlainRequests, OutOfRangeNumbersAreRefused) {
  // A local type that hides the outer Case: these rows give a tool and its parameters directly,
  // with no sentence to plan.
  struct Case {
    const char* tool;
    const char* params;
    const char* refusal;
  };
  // Covers both ends of the speed range and the upper end of both volumes. The refusal names the
  // planned edit, such as changeSpeed, and not the tool that asked for it.
  const Case cases[] = {
      {"change_speed", R"({"elementId":"v1","speed":1e308})", "cannot carry out changeSpeed: the speed can be from 0.1\u00d7 to 3\u00d7"},
      {"change_speed", R"({"elementId":"v1","speed":0.01})", "cannot carry out changeSpeed: the speed can be from 0.1\u00d7 to 3\u00d7"},
      {"set_master_volume", R"({"volume":1e308})", "cannot carry out setMasterVolume: the volume can be at most 4 (400 %)"},
      {"set_volume", R"({"elementId":"a1","volume":1e308})", "cannot carry out setVolume: the volume can be at most 4 (400 %)"},
  };
  // Goes round the planner and Runner and calls the two stages itself, which is the way a step
  // from another source would arrive.
  for (const Case& c : cases) {
    agent_dispatch::AgentDispatchArgs args;
    args.actionType = c.tool;
    args.parameters = parse_json(c.params);
    Value reply = parse_json(agent_dispatch::agent_dispatch_action(std::move(args)));
    // Dispatch accepts the step and plans it; the range is enforced in the next stage. A refusal
    // here would mean the later check was never reached.
    ASSERT_TRUE(reply["ok"].get<bool>()) << c.tool;
    // The context is empty, so the target can come from nothing but the step's own elementId.
    auto carried = agent_dispatch::agent_planned_edits(Value{{"planned", reply["planned"]}, {"project", project_fixture()}, {"context", Value::object()}});
    // Has to be fatal, because reading the error of a result that succeeded is not allowed.
    ASSERT_FALSE(carried) << c.tool;
    EXPECT_EQ(carried.error(), c.refusal);
  }
}

// Whatever the words, a plan names only elements of the project: the general rules' "clip-1"
// and "{id}-next" are put right from what the person sees.
TEST(PlainRequests, PlansNameOnlyElementsOfTheProject) {
  // A mix of requests that name no element, such as "add captions", and requests for things the
  // project lacks: it has a single title and no "clip-7".
  const char* said[] = {"add captions", "trim the intro", "crossfade to the next shot", "stabilize the clip",
                        "delete the fifth title", "fade in transition on clip-7", "enhance quality to 4k"};
  for (const char* s : said) {
    // Used just for its project; the plans are inspected and not carried out.
    Runner runner;
    const Value context = scene_context(runner.project, {"v1"}, 0);
    auto plan = agent_planner::plan_request(s, &context);
    for (const auto& step : agent_planner::serialize_workflow_steps(plan.steps)) {
      // Covers steps on a single element as well as transitions, which name the clip they leave
      // and the one they enter.
      for (const char* key : {"elementId", "fromElementId", "toElementId"}) {
        // A step carries the keys it needs, so an absent one is no failure.
        if (!step["parameters"].contains(key)) continue;
        const std::string id = step["parameters"][key].get<std::string>();
        // These are the five elements of the fixture; a track's id would fail here too.
        EXPECT_TRUE(id == "v1" || id == "v2" || id == "t1" || id == "logo" || id == "a1") << s << ": " << id;
      }
    }
    if (plan.steps.empty()) {
      // An empty plan is acceptable as long as the person is told something.
      EXPECT_TRUE(plan.reply) << s;
    }
  }
  // Without the selected element beside the scene, the general rules' "clip-1" becomes the
  // element the scene's selection gives.
  Runner runner;
  // The second clip is selected so that the result cannot be mistaken for a default to the first.
  Value context = scene_context(runner.project, {"v2"}, 0);
  // Takes away just the field beside the scene. The selection inside the scene stays and becomes
  // the one source for the target.
  context.erase("selectedElement");
  auto stabilise = agent_planner::plan_request("stabilize the clip", &context);
  // Asserted before the first step is read, since an empty plan would leave nothing to index.
  ASSERT_EQ(stabilise.steps.size(), 1u);
  EXPECT_EQ(stabilise.steps[0].parameters["elementId"], "v2");
}

// Subtitles and captions come from the clip's own sound, transcribed on this computer: the plan
// asks for the clip's file, transcribes it, and places what was said over the clip.
TEST(PlainRequests, CaptionsComeFromTheTranscriptionOnThisComputer) {
  // Stands for the answer to the request for media files. Its id matches the first clip's mediaId,
  // and that match is how the clip gets to its local path.
  const Value index = parse_json(R"([{"id":"m-v1","type":"video","localPath":"/m/v1.mp4"}])");
  // Stands for the transcription's answer: one segment from 0.5 to 1.5 s, its text padded with
  // spaces as a recogniser may give it.
  const Value said = parse_json(R"({"text":"Hi","segments":[{"start":0.5,"end":1.5,"text":" Hi all "}]})");
  // Different wordings, with and without a named clip, must all lead to the same single step on
  // v1.
  for (const char* s : {"add subtitles", "add captions", "generate subtitles for the first clip", "transcribe it into captions"}) {
    SCOPED_TRACE(s);
    Runner runner;
    const Value context = scene_context(runner.project, {"v1"}, 0);
    auto plan = agent_planner::plan_request(s, &context);
    const auto steps = agent_planner::serialize_workflow_steps(plan.steps);
    ASSERT_EQ(steps.size(), 1u) << (plan.reply ? *plan.reply : "");
    EXPECT_EQ(steps[0]["parameters"].value("elementId", ""), "v1") << steps[0].dump();
    agent_dispatch::AgentDispatchArgs args;
    args.actionType = steps[0]["type"].get<std::string>();
    args.parameters = steps[0]["parameters"];
    // Runner normally fills this in from its selection; here the stages are called by hand, so it
    // has to be set to match the planning context.
    args.context.selectedElementId = "v1";
    args.context.selectedTrackId = "main";
    Value reply = parse_json(agent_dispatch::agent_dispatch_action(std::move(args)));
    ASSERT_TRUE(reply["ok"].get<bool>()) << reply.dump();
    const Value sel{{"selectedElementId", "v1"}, {"selectedTrackId", "main"}, {"playheadTimeTicks", 0}};
    // Calls the edit stage again with the same plan and all results so far, starting from the
    // first each time. The stage picks up where the results end: with the media list it asks for a
    // transcription, with both it gives the edit. The order of the list therefore matters.
    auto step_with = [&](std::initializer_list<Value> results) {
      Value c = sel;
      c["results"] = Value::array();
      for (const auto& r : results) c["results"].push_back(r);
      auto r = agent_dispatch::agent_planned_edits(Value{{"planned", reply["planned"]}, {"project", runner.project}, {"context", c}});
      // Reports an error without stopping, then returns null, so the fatal size checks after each
      // call are what ends the test.
      EXPECT_TRUE(r) << (r ? "" : r.error());
      return r ? parse_json(*r) : Value();
    };
    // With the file known but nothing transcribed yet, the one thing to do is run the
    // transcription.
    const Value asked = step_with({index});
    ASSERT_EQ(asked["run"].size(), 1u) << asked.dump();
    EXPECT_EQ(asked["run"][0]["cmd"], "transcribe_audio");
    // The path comes from the media list, which proves the entry was looked up by the clip's
    // media.
    EXPECT_EQ(asked["run"][0]["args"]["audioPath"], "/m/v1.mp4");
    // The media list is passed again in front of the transcription, because the stage is given
    // everything from the start.
    const Value placed = step_with({index, said});
    ASSERT_EQ(placed["edits"].size(), 1u) << placed.dump();
    EXPECT_EQ(placed["edits"][0]["type"], "addText");
    EXPECT_TRUE(has(placed["edits"][0].dump(), "Hi all")) << placed["edits"][0].dump();
    // In the bottom third of the picture, as subtitles sit.
    Value caption{{"params", placed["edits"][0]["payload"]["style"]}};
    // The style alone has no words, and the drawn box depends on them, so they are put in beside
    // it before measuring.
    caption["params"]["content"] = "Hi all";
    const Drawn d = drawn_title(caption);
    // The bottom third starts at 36 x 2 / 3 = 24.
    EXPECT_GE(d.top, 24) << d.top;
    EXPECT_LE(d.bottom, 36) << d.bottom;
  }
}

// A request the rules cannot tell says so in one sentence with phrasings that work.
TEST(PlainRequests, UnplannedRequestsSayWhatWorks) {
  // Nothing is carried out; the Runner supplies the project for the planning context.
  Runner runner;
  const Value context = scene_context(runner.project, {"v1"}, 0);
  auto plan = agent_planner::plan_request("make it more awesome", &context);
  EXPECT_TRUE(plan.steps.empty());
  // Kept apart from the reply, which exists in this case too: it tells a caller that no rule
  // recognised the sentence, as opposed to one that was recognised and turned down.
  EXPECT_FALSE(plan.understood) << "the panel keeps the text model's own answer for chat";
  // The project has two clips, so this request cannot be carried out either, and yet it counts as
  // understood.
  EXPECT_TRUE(agent_planner::plan_request("delete the third clip", &context).understood);
  // Fatal, since the next check dereferences the reply.
  ASSERT_TRUE(plan.reply);
  // The sentence quotes the request as typed and offers wordings that the planner handles. It is
  // compared in full, so a change to those examples has to be made here too.
  EXPECT_EQ(*plan.reply,
            "I could not tell which edit \u201cmake it more awesome\u201d asks for; requests such as \u201ctrim the first 3 "
            "seconds of the second clip\u201d, \u201csplit the clip at 2 seconds\u201d or \u201cadd a crossfade between "
            "the two clips\u201d work.");
}

}  // namespace
