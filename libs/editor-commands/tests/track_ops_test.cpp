/*
 * Checks how new tracks look and where they land in a scene. One test compares the JSON of a fresh
 * track of each type with fixed text; the other inserts a track into a small scene and compares
 * the resulting id order of the overlay and audio lists.
 */
#include "editor-commands/track_ops.h"

#include <gtest/gtest.h>

#include "scene_builder.h"

namespace {

using namespace scene_builder;
namespace ec = editor_commands;
using pm::TrackType;

std::string ids(const std::vector<pm::Track>& list) {
  std::string s;
  for (const auto& t : list) s += (s.empty() ? "" : " ") + t.id();
  return s;
}

TEST(TrackOps, NewTrackDefaults) {
  const char* expected[] = {
      R"({"elements":[],"hidden":false,"id":"n","muted":false,"name":"Video","type":"video"})",
      R"({"elements":[],"hidden":false,"id":"n","name":"Text","type":"text"})",
      R"({"elements":[],"id":"n","muted":false,"name":"Audio","type":"audio"})",
      R"({"elements":[],"hidden":false,"id":"n","name":"Graphic","type":"graphic"})",
      R"({"elements":[],"hidden":false,"id":"n","name":"Effect","type":"effect"})",
  };
  // The loop counter is cast to the track type, so the expected texts must stay in enum order.
  for (int t = 0; t < 5; ++t) {
    EXPECT_EQ(as_json(ec::new_track("n", static_cast<TrackType>(t))), expected[t]);
  }
}

TEST(TrackOps, InsertPositions) {
  // n = 2 overlay tracks, main at 2, m = 2 audio tracks at 3 and 4.
  struct Case {
    TrackType type;
    // Counts across overlays, main and audio together: audio index 4 less the three tracks before
    // the audio list gives slot 1, hence "a0 N a1". Out-of-range values clamp to the nearest end
    // of the type's own list.
    std::uint64_t index;
    std::string overlay, audio;
  } cases[] = {
      {TrackType::Video, 0, "N o0 o1", "a0 a1"},   {TrackType::Text, 1, "o0 N o1", "a0 a1"},
      {TrackType::Graphic, 2, "o0 o1 N", "a0 a1"},  // at the main track: the last overlay
      {TrackType::Effect, 99, "o0 o1 N", "a0 a1"}, {TrackType::Audio, 0, "o0 o1", "N a0 a1"},
      {TrackType::Audio, 3, "o0 o1", "N a0 a1"},   {TrackType::Audio, 4, "o0 o1", "a0 N a1"},
      {TrackType::Audio, 5, "o0 o1", "a0 a1 N"},   {TrackType::Audio, ~0ull, "o0 o1", "a0 a1 N"},
  };
  for (const auto& c : cases) {
    // Rebuilt for each case because the insertion changes the scene.
    pm::SceneTracks s = scene({video_track("o0"), video_track("o1")}, video_track("main"),
                              {audio_track("a0"), audio_track("a1")});
    // Effect list present but empty, graphic list absent: both states must survive the insertion.
    s.effect.emplace();
    pm::Track& placed = ec::insert_track(s, c.index, ec::new_track("N", c.type));
    EXPECT_EQ(placed.id(), "N");
    EXPECT_EQ(ids(s.overlay), c.overlay) << c.index;
    EXPECT_EQ(ids(s.audio), c.audio) << c.index;
    EXPECT_EQ(s.main.id(), "main");
    EXPECT_FALSE(s.graphic.has_value());  // never into the graphic or effect lists
    EXPECT_TRUE(s.effect->empty());
  }
}

}  // namespace
