#include <gtest/gtest.h>

#include "editor-commands/handlers.h"
#include "scene_builder.h"

namespace {

using namespace scene_builder;
namespace ec = editor_commands;
namespace ep = editor_protocol;
using pm::TrackType;

ep::PlannedElementMove mv(const char* from, const char* to, const char* id, std::int64_t start) {
  return ep::PlannedElementMove{from, to, id, start};
}

// overlay: text track "t" (a text, a sticker), video track "o" (an image); main: two videos;
// audio: one track with a clip.
pm::SceneTracks four_track_scene() {
  return scene({text_track("t", {text("tx", 0, 100), sticker("st", 200, 100)}),
                video_track("o", {image("img", 0, 100)})},
               video_track("main", {video("v1", 0, 100), video("v2", 100, 100)}),
               {audio_track("a", {audio("au", 0, 100)})});
}

std::string all_layouts(const pm::SceneTracks& s) {
  std::string out;
  ec::for_each_track(s, [&](const pm::Track& t) {
    out += t.id() + "(" + std::string(pm::to_word(t.type())) + ")[" + layout(t) + "] ";
  });
  return out;
}

struct MoveCase {
  const char* what;
  ep::MoveElementsParams params;
  std::string selection;
  std::string layout;  // "" when the tracks must stay as they were
};

TEST(MoveElements, Table) {
  const std::string unchanged;
  const MoveCase cases[] = {
      {"no moves: nothing happens, createTracks ignored",
       {{}, {{"new", TrackType::Video, 0}}},
       "none",
       unchanged},
      {"to its own track: removed and appended last with the new start",
       {{mv("main", "main", "v1", 500)}, {}},
       "[main/v1]",
       "t(text)[text:tx@0+100 sticker:st@200+100] o(video)[image:img@0+100] "
       "main(video)[video:v2@100+100 video:v1@500+100] a(audio)[audio:au@0+100] "},
      {"an image stays an image; a negative start is kept",
       {{mv("o", "main", "img", -50)}, {}},
       "[main/img]",
       "t(text)[text:tx@0+100 sticker:st@200+100] o(video)[] "
       "main(video)[video:v1@0+100 video:v2@100+100 image:img@-50+100] a(audio)[audio:au@0+100] "},
      {"two moves onto one target arrive in move order, overlaps kept",
       {{mv("main", "o", "v2", 10), mv("main", "o", "v1", 5)}, {}},
       "[o/v2 o/v1]",
       "t(text)[text:tx@0+100 sticker:st@200+100] o(video)[image:img@0+100 video:v2@10+100 "
       "video:v1@5+100] main(video)[] a(audio)[audio:au@0+100] "},
      {"to a track created by the same command",
       {{mv("main", "nv", "v1", 0)}, {{"nv", TrackType::Video, 99}}},
       "[nv/v1]",
       "t(text)[text:tx@0+100 sticker:st@200+100] o(video)[image:img@0+100] "
       "nv(video)[video:v1@0+100] "
       "main(video)[video:v2@100+100] a(audio)[audio:au@0+100] "},
      {"creations run in index order, each counted after the ones before",
       {{mv("a", "na", "au", 0)},
        {{"nv", TrackType::Video, 3}, {"na", TrackType::Audio, 0}, {"nt", TrackType::Text, 0}}},
       "[na/au]",
       "nt(text)[] t(text)[text:tx@0+100 sticker:st@200+100] o(video)[image:img@0+100] nv(video)[] "
       "main(video)[video:v1@0+100 video:v2@100+100] na(audio)[audio:au@0+100] a(audio)[] "},
      {"a sticker goes to a text track",
       {{mv("t", "t", "st", 7)}, {}},
       "[t/st]",
       "t(text)[text:tx@0+100 sticker:st@7+100] o(video)[image:img@0+100] "
       "main(video)[video:v1@0+100 video:v2@100+100] a(audio)[audio:au@0+100] "},
      {"the source must exist",
       {{mv("zz", "main", "v1", 0)}, {}},
       "error: source track or element not found",
       unchanged},
      {"the element must be on the source track",
       {{mv("o", "main", "v1", 0)}, {}},
       "error: source track or element not found",
       unchanged},
      {"a created track cannot be a source",
       {{mv("nv", "main", "v1", 0)}, {{"nv", TrackType::Video, 0}}},
       "error: source track or element not found",
       unchanged},
      {"the target must exist",
       {{mv("main", "zz", "v1", 0)}, {}},
       "error: target track not found",
       unchanged},
      {"video to audio",
       {{mv("main", "a", "v1", 0)}, {}},
       "error: Video elements cannot be placed on Audio tracks",
       unchanged},
      {"a sticker to a graphic track",
       {{mv("t", "g", "st", 0)}, {{"g", TrackType::Graphic, 0}}},
       "error: Sticker elements cannot be placed on Graphic tracks",
       unchanged},
      {"the third move fails: nothing of the first two nor the new track stays",
       {{mv("main", "o", "v1", 0), mv("main", "nv", "v2", 0), mv("a", "main", "au", 0)},
        {{"nv", TrackType::Video, 0}}},
       "error: Audio elements cannot be placed on Video tracks",
       unchanged},
      // A createTracks id that a track already has would be checked as one track and filled as
      // another: refused.
      {"a created id equal to the main track's",
       {{mv("t", "main", "tx", 0)}, {{"main", TrackType::Text, 0}}},
       "error: track already exists: main",
       unchanged},
      {"a created id equal to an earlier creation's",
       {{mv("main", "n", "v1", 0)}, {{"n", TrackType::Video, 0}, {"n", TrackType::Video, 1}}},
       "error: track already exists: n",
       unchanged},
      // One element named twice arrives once, with its last move (checked against its own
      // target); the selection lists every move.
      {"one element named twice",
       {{mv("main", "o", "v1", 10), mv("main", "main", "v1", 70)}, {}},
       "[o/v1 main/v1]",
       "t(text)[text:tx@0+100 sticker:st@200+100] o(video)[image:img@0+100] "
       "main(video)[video:v2@100+100 video:v1@70+100] a(audio)[audio:au@0+100] "},
      {"the earlier of two moves of one element is checked too",
       {{mv("main", "a", "v1", 10), mv("main", "main", "v1", 70)}, {}},
       "error: Video elements cannot be placed on Audio tracks",
       unchanged},
  };
  for (const MoveCase& c : cases) {
    Env env;
    pm::SceneTracks tracks = four_track_scene();
    const pm::SceneTracks before = tracks;
    auto out = ec::move_elements(tracks, c.params, env.ctx);
    EXPECT_EQ(selection(out), c.selection) << c.what;
    if (c.layout.empty()) {
      EXPECT_EQ(tracks, before) << c.what;
    } else {
      EXPECT_EQ(all_layouts(tracks), c.layout) << c.what;
    }
  }
}

TEST(MoveElements, DeliversToTheTrackItChecked) {
  // Two tracks share an id: the target is looked up main first, and the element must land on
  // that very track, not on the overlay track of the same id (a text track here).
  Env env;
  pm::SceneTracks tracks = scene({text_track("dup")}, video_track("dup", {video("v", 0, 10)}), {});
  tracks.overlay.push_back(video_track("src", {video("w", 0, 10)}));
  ep::MoveElementsParams p{{mv("src", "dup", "w", 20)}, {}};
  ASSERT_TRUE(ec::move_elements(tracks, p, env.ctx));
  EXPECT_EQ(layout(tracks.overlay[0]), "");
  EXPECT_EQ(layout(tracks.main), "video:v@0+10 video:w@20+10");
}

TEST(MoveElements, NewTracksHaveDefaults) {
  Env env;
  pm::SceneTracks tracks = four_track_scene();
  ep::MoveElementsParams p{{mv("main", "nv", "v1", 0)},
                           {{"nv", TrackType::Video, 0}, {"ng", TrackType::Graphic, 0}}};
  ASSERT_TRUE(ec::move_elements(tracks, p, env.ctx));
  // Equal indexes keep their list order: nv goes in first, then ng in front of it.
  EXPECT_EQ(
      as_json(tracks.overlay[1]),
      R"({"elements":[{"audioDetached":false,"duration":100,"hidden":false,"id":"v1","loop":false,"muted":false,"name":"v1","params":{},"startTime":0,"trimEnd":0,"trimStart":0,"type":"video"}],"hidden":false,"id":"nv","muted":false,"name":"Video","type":"video"})");
  // A graphic track goes into the overlay list, never into the scene's graphic list.
  EXPECT_EQ(as_json(tracks.overlay[0]),
            R"({"elements":[],"hidden":false,"id":"ng","name":"Graphic","type":"graphic"})");
  EXPECT_FALSE(tracks.graphic.has_value());
  EXPECT_EQ(env.ids.drawn(), 0);  // planned ids are used as given
}

}  // namespace
