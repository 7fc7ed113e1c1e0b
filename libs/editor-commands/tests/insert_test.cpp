/*
 * Checks how new elements and text get into a scene: which requests are refused, which track
 * receives the element, and where a newly made track lands in its list. The handlers change the
 * tracks in place and return a selection of the form [track/element] or an error. Element ids are
 * passed in by the test, while new tracks draw theirs from the context in `Env`, so an id such as
 * id-1 on the track side of a selection means that a track was made. Most tests are tables, and
 * each row starts from a fresh scene and a fresh id counter.
 */
#include "editor-commands/insert.h"

#include <gtest/gtest.h>

#include "editor-commands/handlers.h"
#include "scene_builder.h"

namespace {

using namespace scene_builder;
namespace ec = editor_commands;
namespace ep = editor_protocol;
using pm::ElementKind;
using pm::TrackType;
using P = ep::InsertPlacement;

// A request that is valid for most kinds: one million ticks long, with a media id and automatic
// placement without a wish. Tests then change the one part they are about; std::nullopt leaves the
// media id out.
ep::InsertElementParams make(ElementKind type, std::int64_t start, P::Auto mode = {},
                             std::optional<std::string> media = "media-1") {
  ep::InsertElementParams p;
  p.element.type = type;
  p.element.startTime = start;
  p.element.duration = 1'000'000;
  p.element.mediaId = std::move(media);
  p.placement.mode = mode;
  return p;
}

// overlay: one text track; main: a video at 2 s; audio: one track with a clip at 0.
pm::SceneTracks starting_tracks() {
  // At time 0 the audio track is taken and the main track is free until the video at 2'000'000.
  return scene({text_track("txt")}, video_track("main", {video("v1", 2'000'000, 1'000'000)}),
               {audio_track("aud", {audio("a1", 0, 1'000'000)})});
}

struct InsertCase {
  const char* what;
  ep::InsertElementParams params;
  std::string expected;  // the selection, or the error
};

// Several rows break more than one rule at once, so the error they expect fixes the order of the
// checks.
TEST(InsertElement, ChecksAndPlacement) {
  // Works on its own copy and returns it, which lets a row of the table change a request in place.
  auto with = [](ep::InsertElementParams p, auto f) {
    f(p);
    return p;
  };
  // The order the rows pin down is: required media id, then the wished track type, then the hover
  // direction, then the drag direction, and the search for a track last. Audio starts at 1'000'000
  // because the clip on "aud" ends there, so the element fits right behind it.
  const InsertCase cases[] = {
      {"image without media", make(ElementKind::Image, 0, {}, std::nullopt),
       "error: element requires mediaId"},
      {"video without media", make(ElementKind::Video, 0, {}, std::nullopt),
       "error: element requires mediaId"},
      {"audio without media", make(ElementKind::Audio, 0, {}, std::nullopt),
       "error: element requires mediaId"},
      {"sticker without media is fine", make(ElementKind::Sticker, 0, {}, std::nullopt),
       "[id-1/new]"},
      {"graphic without media is fine", make(ElementKind::Graphic, 0, {}, std::nullopt),
       "[id-1/new]"},
      {"effect without effect type", make(ElementKind::Effect, 0),
       "error: effect element must have effectType"},
      {"the media check comes before the track-type check",
       make(ElementKind::Image, 0, P::Auto{TrackType::Audio, {}}, std::nullopt),
       "error: element requires mediaId"},
      {"video on an audio placement", make(ElementKind::Video, 0, P::Auto{TrackType::Audio, {}}),
       "error: Video elements cannot be placed on Audio tracks"},
      {"audio on a video placement", make(ElementKind::Audio, 0, P::Auto{TrackType::Video, {}}),
       "error: Audio elements cannot be placed on Video tracks"},
      {"audio goes to the free audio track", make(ElementKind::Audio, 1'000'000), "[aud/new]"},
      {"audio with its own track type",
       make(ElementKind::Audio, 1'000'000, P::Auto{TrackType::Audio, {}}), "[aud/new]"},
      {"sticker on a graphic placement",
       with(make(ElementKind::Sticker, 0),
            [](auto& p) { p.placement.mode = P::FirstAvailable{TrackType::Graphic}; }),
       "error: Sticker elements cannot be placed on Graphic tracks"},
      {"sticker on a text placement",
       with(make(ElementKind::Sticker, 0),
            [](auto& p) { p.placement.mode = P::FirstAvailable{TrackType::Text}; }),
       "[txt/new]"},
      {"html on a text placement",
       with(make(ElementKind::HtmlCss, 0),
            [](auto& p) { p.placement.mode = P::FirstAvailable{TrackType::Text}; }),
       "[txt/new]"},
      {"the track-type check comes before the hover direction",
       with(make(ElementKind::Video, 0),
            [](auto& p) {
              // Three things are wrong here, the track type and both directions, and the track
              // type is reported.
              p.placement.mode = P::PreferIndex{0, "Above", "left", false, TrackType::Text};
            }),
       "error: Video elements cannot be placed on Text tracks"},
      {"the hover direction before the drag direction",
       with(make(ElementKind::Video, 0),
            [](auto& p) {
              // Directions are compared with their case: "Above" is not "above".
              p.placement.mode = P::PreferIndex{0, "Above", "left", false, {}};
            }),
       "error: invalid hover direction: Above"},
      {"an unknown drag direction is refused here",
       with(make(ElementKind::Video, 0),
            [](auto& p) {
              // With a valid hover direction the check reaches the drag direction, where "left" is
              // refused.
              p.placement.mode = P::PreferIndex{0, "above", "left", false, {}};
            }),
       "error: invalid vertical drag direction: left"},
      {"prefer index on the free main track",
       with(make(ElementKind::Video, 5'000'000),
            [](auto& p) {
              // Indexes count the overlay tracks first and then the main track, so with one
              // overlay track index 1 is the main one. Its video ends at 3'000'000, which leaves
              // 5'000'000 free, and no new track is needed.
              p.placement.mode = P::PreferIndex{1, "above", "down", false, {}};
            }),
       "[main/new]"},
      {"explicit on an unknown track",
       with(make(ElementKind::Video, 0), [](auto& p) { p.placement.mode = P::Explicit{"nope"}; }),
       "error: no compatible placement"},
      {"explicit on a track of another type",
       with(make(ElementKind::Video, 0), [](auto& p) { p.placement.mode = P::Explicit{"txt"}; }),
       "error: no compatible placement"},
      {"html placed explicitly on a text track: the engine wants graphic",
       with(make(ElementKind::HtmlCss, 0), [](auto& p) { p.placement.mode = P::Explicit{"txt"}; }),
       "error: no compatible placement"},
  };
  for (const InsertCase& c : cases) {
    Env env;
    pm::SceneTracks tracks = starting_tracks();
    // The copy is compared after a refusal, since the tracks are edited in place and must not be
    // left half changed.
    const pm::SceneTracks before = tracks;
    auto out = ec::insert_element(tracks, c.params, "new", env.ctx);
    EXPECT_EQ(selection(out), c.expected) << c.what;
    if (!out) {
      EXPECT_EQ(tracks, before) << c.what << ": a refusal changes nothing";
    }
  }
}

// Returns a pointer into the given tracks, or null; it is valid as long as the tracks are not
// changed.
const pm::TimelineElement* find_anywhere(const pm::SceneTracks& tracks, const std::string& id) {
  const pm::TimelineElement* found = nullptr;
  ec::for_each_track(tracks, [&](const pm::Track& t) {
    for (const auto& e : t.elements()) {
      // The visit is not cut short here, so the test of `found` is what keeps the first match.
      if (!found && e.id() == id) found = &e;
    }
  });
  return found;
}

TEST(InsertElement, BuildsTheRequestedKind) {
  // Each kind is built as itself with its own members (an audio element is no video element
  // named "Audio"); members the payload does not carry take their defaults.
  struct KindCase {
    ElementKind kind;
    const char* track;  // the receiving track's type and name
    const char* json;
  } cases[] = {
      {ElementKind::Video, "video main",
       R"({"audioDetached":false,"duration":1000000,"hidden":false,"id":"new","loop":false,"mediaId":"media-1","muted":false,"name":"Video","params":{},"startTime":0,"trimEnd":0,"trimStart":0,"type":"video"})"},
      {ElementKind::Image, "video main",
       R"({"audioDetached":false,"duration":1000000,"hidden":false,"id":"new","loop":false,"mediaId":"media-1","muted":false,"name":"Image","params":{},"startTime":0,"trimEnd":0,"trimStart":0,"type":"image"})"},
      {ElementKind::Audio, "audio Audio track",
       R"({"duration":1000000,"hidden":false,"id":"new","mediaId":"media-1","name":"Audio","params":{},"sourceType":"upload","startTime":0,"trimEnd":0,"trimStart":0,"type":"audio"})"},
      {ElementKind::Text, "text Text track",
       R"({"duration":1000000,"hidden":false,"id":"new","name":"Text","params":{},"startTime":0,"type":"text"})"},
      {ElementKind::Sticker, "graphic Graphic track",
       R"({"duration":1000000,"hidden":false,"id":"new","name":"Sticker","params":{},"startTime":0,"stickerId":"","trimEnd":0,"trimStart":0,"type":"sticker"})"},
      {ElementKind::Graphic, "graphic Graphic track",
       R"({"definitionId":"","duration":1000000,"hidden":false,"id":"new","name":"Graphic","params":{},"startTime":0,"trimEnd":0,"trimStart":0,"type":"graphic"})"},
      {ElementKind::HtmlCss, "graphic Graphic track",
       R"({"cssContent":"","duration":1000000,"hidden":false,"htmlContent":"","id":"new","name":"HtmlCss","params":{},"startTime":0,"trimEnd":0,"trimStart":0,"type":"htmlcss"})"},
  };
  for (const auto& c : cases) {
    Env env;
    // The scene has nothing but an empty main track. Video and image fit there; the other kinds in
    // the table make a new track of their own type.
    pm::SceneTracks tracks = scene({}, video_track("main"));
    auto out = ec::insert_element(tracks, make(c.kind, 0), "new", env.ctx);
    ASSERT_TRUE(out) << out.error();
    // The receiving track may be new, so its id is taken from the selection.
    const std::string& track_id = out->selection->selectedElements.at(0).trackId;
    const pm::Track* t = ec::find_track(tracks, track_id);
    ASSERT_TRUE(t);
    EXPECT_EQ(std::string(pm::to_word(t->type())) + " " + t->name(), c.track) << as_json(*t);
    const pm::TimelineElement* e = find_anywhere(tracks, "new");
    ASSERT_TRUE(e);
    // The whole JSON text is compared, so an extra member fails the test just like a missing one.
    EXPECT_EQ(as_json(*e), c.json);
  }
}

TEST(InsertElement, EffectElementDefaults) {
  Env env;
  pm::SceneTracks tracks = scene({}, video_track("main"));
  auto p = make(ElementKind::Effect, 700, {}, std::nullopt);
  // Without a duration the element gets the default of 5'000'000 ticks seen in the JSON below.
  p.element.duration.reset();
  p.element.effectType = "blur";
  auto out = ec::insert_element(tracks, p, "fx", env.ctx);
  ASSERT_TRUE(out) << out.error();
  // id-1 went to the discarded effect instance, id-2 to the new effect track at the top.
  EXPECT_EQ(selection(out), "[id-2/fx]");
  ASSERT_EQ(tracks.overlay.size(), 1u);
  // The effect type is stored on the element itself and its list of effects stays empty.
  EXPECT_EQ(
      as_json(tracks.overlay[0]),
      R"({"elements":[{"duration":5000000,"effectType":"blur","effects":[],"hidden":false,"id":"fx","name":"Effect","params":{},"startTime":700,"type":"effect"}],"hidden":false,"id":"id-2","name":"Effect track","type":"effect"})");
}

TEST(InsertElement, NewTracksAndOrder) {
  {
    // Auto with an insert index: no free video track, the new track goes to overlay position
    // min(2, n) = 1, directly above the main track.
    Env env;
    // Both video tracks are taken from 0 to 10'000'000, so an element at 100 fits on neither and a
    // new track has to be made.
    pm::SceneTracks tracks = scene({video_track("o0", {video("x", 0, 10'000'000)})},
                                   video_track("main", {video("m", 0, 10'000'000)}));
    auto out =
        ec::insert_element(tracks, make(ElementKind::Video, 100, P::Auto{{}, 2}), "new", env.ctx);
    EXPECT_EQ(selection(out), "[id-1/new]");
    ASSERT_EQ(tracks.overlay.size(), 2u);
    EXPECT_EQ(tracks.overlay[1].id(), "id-1");
    EXPECT_EQ(tracks.overlay[1].name(), "Video track");
    EXPECT_EQ(layout(tracks.overlay[1]), "video:new@100+1000000");
  }
  {
    // Without an insert index the engine's index (0 for video) is used.
    Env env;
    pm::SceneTracks tracks = scene({video_track("o0", {video("x", 0, 10'000'000)})},
                                   video_track("main", {video("m", 0, 10'000'000)}));
    ec::insert_element(tracks, make(ElementKind::Video, 100), "new", env.ctx);
    // The new track goes in front and pushes o0 down, in contrast to the block above.
    EXPECT_EQ(tracks.overlay.at(0).id(), "id-1");
  }
  {
    // A new audio track goes after the existing ones (n + 1 is the first audio position; an
    // index past the end appends).
    Env env;
    // The existing clip covers 0 to 10, so a new element at 0 does not fit on a0.
    pm::SceneTracks tracks =
        scene({}, video_track("main"), {audio_track("a0", {audio("x", 0, 10)})});
    auto out =
        ec::insert_element(tracks, make(ElementKind::Audio, 0, P::Auto{{}, 99}), "new", env.ctx);
    EXPECT_EQ(selection(out), "[id-1/new]");
    ASSERT_EQ(tracks.audio.size(), 2u);
    EXPECT_EQ(tracks.audio[1].name(), "Audio track");
    // A new audio track starts audible.
    EXPECT_FALSE(std::get<pm::AudioTrack>(tracks.audio[1].kind).muted);
  }
  {
    // Elements stay in start order; equal starts keep the new element after the old one.
    Env env;
    pm::SceneTracks tracks =
        scene({video_track("o0", {video("a", 0, 1), video("c", 10'000'000, 1)})},
              video_track("main", {video("m", 0, 99'000'000)}));
    // First an element for the gap between the clips at 0 and 10'000'000, which has to be stored
    // between them and not at the end.
    auto p = make(ElementKind::Video, 5'000'000);
    p.element.duration = 1;
    p.placement.mode = P::Explicit{"o0"};
    ASSERT_TRUE(ec::insert_element(tracks, p, "b", env.ctx));
    // Now a start equal to that of "a". Explicit placement accepts it although both cover the same
    // tick, and the new element is listed after the old one.
    p.element.startTime = 0;
    ASSERT_TRUE(ec::insert_element(tracks, p, "a2", env.ctx));
    EXPECT_EQ(layout(tracks.overlay[0]),
              "video:a@0+1 video:a2@0+1 video:b@5000000+1 video:c@10000000+1");
  }
}

// The two lists are compared as strings of ids, so a track put in the wrong list shows as clearly
// as one at the wrong position.
TEST(InsertElement, NewTrackIndexByMode) {
  // overlay: one busy video track; main busy; audio: one busy track. The new track's list
  // position comes from the engine's insert index (only auto may name its own).
  struct ModeCase {
    const char* what;
    ElementKind kind;
    P placement;
    std::string overlay, audio;  // track ids in list order
  } cases[] = {
      {"prefer index, new only, below the overlay track", ElementKind::Video,
       P{P::PreferIndex{0, "below", {}, true, {}}}, "o0 id-1", "a0"},
      {"prefer index, new only, above the overlay track", ElementKind::Video,
       P{P::PreferIndex{0, "above", "down", true, {}}}, "id-1 o0", "a0"},
      {"prefer index, audio over an overlay track: first audio track", ElementKind::Audio,
       P{P::PreferIndex{0, "above", {}, false, {}}}, "o0", "id-1 a0"},
      {"prefer index, audio below the busy audio track", ElementKind::Audio,
       P{P::PreferIndex{2, "below", {}, false, {}}}, "o0", "a0 id-1"},
      {"auto's own index, not the engine's 0", ElementKind::Video, P{P::Auto{{}, 1}}, "o0 id-1",
       "a0"},
      {"auto's own index for audio, not the engine's n + 1", ElementKind::Audio,
       P{P::Auto{{}, 99}}, "o0", "a0 id-1"},
  };
  // Joins the track ids in list order.
  auto ids = [](const std::vector<pm::Track>& list) {
    std::string s;
    for (const auto& t : list) s += (s.empty() ? "" : " ") + t.id();
    return s;
  };
  for (const auto& c : cases) {
    Env env;
    // Counting through the lists, o0 is index 0, main is 1 and a0 is 2. All three are taken from 0
    // to 10'000'000, so an element at 100 fits nowhere. Above index 0 the new track comes before
    // o0, below it comes after, and below index 2 it follows a0. Audio over index 0 cannot join
    // the overlay list and becomes the first audio track.
    pm::SceneTracks tracks = scene({video_track("o0", {video("x", 0, 10'000'000)})},
                                   video_track("main", {video("m", 0, 10'000'000)}),
                                   {audio_track("a0", {audio("y", 0, 10'000'000)})});
    auto p = make(c.kind, 100);
    p.placement = c.placement;
    EXPECT_EQ(selection(ec::insert_element(tracks, p, "new", env.ctx)), "[id-1/new]") << c.what;
    EXPECT_EQ(ids(tracks.overlay), c.overlay) << c.what;
    EXPECT_EQ(ids(tracks.audio), c.audio) << c.what;
    const pm::Track* t = ec::find_track(tracks, "id-1");
    ASSERT_TRUE(t) << c.what;
    // The new track has to hold the new element and nothing else, at the start that was asked for.
    EXPECT_EQ(layout(*t), std::string(pm::to_word(p.element.type)) + ":new@100+1000000")
        << c.what;
  }
}

// The main track begins at 0: an element that would become its first one is stored with start 0,
// whatever start was asked for. With a clip at 4'000'000, a request for 1'000'000 is stored as 0;
// behind a clip that ends at 1'000'000, a request for 3'000'000 is kept.
TEST(InsertElement, MainTrackStart) {
  struct StartCase {
    const char* what;
    std::vector<pm::TimelineElement> main;
    std::int64_t start;
    std::int64_t stored;
  } cases[] = {
      {"after every element: kept", {video("m", 0, 1'000'000)}, 3'000'000, 3'000'000},
      {"before every element: 0", {video("m", 4'000'000, 1'000'000)}, 1'000'000, 0},
      {"on an empty main track: 0", {}, 2'500'000, 0},
  };
  for (const auto& c : cases) {
    Env env;
    pm::SceneTracks tracks = scene({}, video_track("main", c.main));
    auto p = make(ElementKind::Video, c.start);
    // Named explicitly, so that the main track is sure to be the one that receives the element.
    p.placement.mode = P::Explicit{"main"};
    ASSERT_TRUE(ec::insert_element(tracks, p, "new", env.ctx)) << c.what;
    EXPECT_EQ(find(tracks.main, "new").startTime(), c.stored) << c.what;
  }
}

TEST(InsertElement, GoesToTheTrackThePlacementChecked) {
  // An overlay text track shares its id with the main video track. The engine picks the text
  // track (first in flat order); the text element must land there, not on the main track.
  Env env;
  pm::SceneTracks tracks = scene({text_track("dup")}, video_track("dup"));
  auto p = make(ElementKind::Text, 0, {}, std::nullopt);
  p.placement.mode = P::Explicit{"dup"};
  auto out = ec::insert_element(tracks, p, "t", env.ctx);
  EXPECT_EQ(selection(out), "[dup/t]");
  // Looking the track up again by id could give the main track, so both tracks are checked: the
  // text is on the overlay one and the main one is still empty.
  EXPECT_EQ(layout(tracks.overlay[0]), "text:t@0+1000000");
  EXPECT_EQ(layout(tracks.main), "");
}

// Content made up of white space is refused, and that includes white space outside ASCII, here
// three UTF-8 bytes for one character.
TEST(AddText, Table) {
  struct TextCase {
    const char* what;
    std::optional<std::string> track;
    std::string content;
    std::string expected;
  } cases[] = {
      {"only white space", {}, " \t\n ", "error: content is required"},
      {"only an ideographic space", {}, "\xe3\x80\x80", "error: content is required"},
      {"a video track named", "main", "hi", "error: no compatible placement"},
      {"an unknown track named", "nope", "hi", "error: no compatible placement"},
      {"the free text track", {}, "hi", "[txt/id-1]"},
      {"the text track named", "txt", "hi", "[txt/id-1]"},
  };
  for (const auto& c : cases) {
    Env env;
    pm::SceneTracks tracks = scene({text_track("txt")}, video_track("main"));
    ep::AddTextParams p;
    // Without a track id a fitting track is searched for. With one, that track has to exist and
    // take text, and there is no fallback to another.
    p.trackId = c.track;
    p.startTime = 0;
    p.duration = 10;
    p.content = c.content;
    // In the expected "[txt/id-1]" the id-1 is the element id passed in here, not one drawn for a
    // new track.
    EXPECT_EQ(selection(ec::add_text(tracks, p, "id-1", env.ctx)), c.expected) << c.what;
  }
}

TEST(AddText, ContentAndNewTrack) {
  Env env;
  // The free video track o0 does not help, because text needs a text track.
  pm::SceneTracks tracks = scene({video_track("o0")}, video_track("main"));
  ep::AddTextParams p;
  p.startTime = 100;
  p.duration = 200;
  // Stored as it is, outer spaces included; the check for empty content does not trim what is
  // kept.
  p.content = "  hi ";
  // The style entries become the element's params. The content of the request wins over a style
  // entry of the same name, so "old" is gone from the result while fontSize is kept.
  p.style.emplace("content", "old");
  p.style.emplace("fontSize", 48);
  auto out = ec::add_text(tracks, p, "t1", env.ctx);
  // No text track: a new one named "Text track" at the top of the overlay list.
  EXPECT_EQ(selection(out), "[id-1/t1]");
  // o0 is still there, and the new track stands before it at position 0.
  ASSERT_EQ(tracks.overlay.size(), 2u);
  EXPECT_EQ(
      as_json(tracks.overlay[0]),
      R"({"elements":[{"duration":200,"hidden":false,"id":"t1","name":"Text","params":{"content":"  hi ","fontSize":48},"startTime":100,"type":"text"}],"hidden":false,"id":"id-1","name":"Text track","type":"text"})");
}

}  // namespace
