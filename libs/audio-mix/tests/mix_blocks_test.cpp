// The scene in blocks: what a block's plan holds, which blocks an edit changes, which block is
// mixed next, and that the blocks laid end to end sound as the whole scene does.
#include <gtest/gtest.h>

#include "audio-mix/mix_blocks.h"
#include "audio-mix/mix_graph.h"
#include "audio-mix/mix_render.h"
#include "tone_support.h"

using namespace audio_mix;
using namespace tone_test;
namespace pm = project_model;

namespace {
constexpr std::int64_t kS = 1'000'000;

MixPlan three_blocks() {
  // Blocks of 1 s over 3 s: a forward piece over the first two blocks at 1.5x, a reversed one in
  // the last, each with a gain ramp across a block boundary.
  MixPlan p;
  p.duration = 3 * kS;
  p.master = 0.8;
  p.voices.push_back({.element_id = "a", .path = "/m/a.wav",
                      .pieces = {{.start = kS / 2, .end = 2 * kS, .source_start = 2 * kS, .rate = 1.5}},
                      .gain = {{.at = kS / 2, .gain = 0}, {.at = 3 * kS / 2, .gain = 1}}, .keep_pitch = false,
                      .effects = ""});
  p.voices.push_back({.element_id = "b", .path = "/m/b.wav",
                      .pieces = {{.start = 2 * kS, .end = 3 * kS, .source_start = 10 * kS, .rate = -1}},
                      .gain = {{.at = 0, .gain = 0.5}}, .keep_pitch = true, .effects = ""});
  return p;
}

std::vector<std::string> keys(const std::vector<MixBlock>& blocks) {
  std::vector<std::string> k;
  for (const MixBlock& b : blocks) k.push_back(b.key);
  return k;
}
}  // namespace

TEST(MixBlocks, ACutPlanPlaysItsStretchOfTheScene) {
  const MixPlan p = three_blocks();
  const MixPlan c = cut_plan(p, kS, 2 * kS + kS / 2);
  EXPECT_EQ(c.duration, 3 * kS / 2);
  EXPECT_EQ(c.master, 0.8);
  ASSERT_EQ(c.voices.size(), 2u);
  // The forward piece is entered half a second in: 0.75 s of its source already played.
  EXPECT_EQ(c.voices[0].pieces, (std::vector<MixPiece>{{0, kS, 2.75 * kS, 1.5}}));
  EXPECT_EQ(c.voices[0].gain, (std::vector<GainPoint>{{0, 0.5}, {kS / 2, 1}, {3 * kS / 2, 1}}));
  // The reversed piece from its start, cut at the stretch's end: half a second backwards.
  EXPECT_EQ(c.voices[1].pieces, (std::vector<MixPiece>{{kS, 3 * kS / 2, 10.0 * kS, -1}}));
  EXPECT_TRUE(c.voices[1].keep_pitch);
  // A stretch before any sound holds no voice; one past the reversed piece's start enters it
  // with its source moved back.
  EXPECT_TRUE(cut_plan(p, 0, kS / 2).voices.empty());
  EXPECT_EQ(cut_plan(p, 2 * kS + kS / 4, 3 * kS).voices[0].pieces,
            (std::vector<MixPiece>{{0, 3 * kS / 4, 9.75 * kS, -1}}));
}

TEST(MixBlocks, AnEditChangesTheKeysOfTheBlocksItTouchesOnly) {
  const std::map<std::string, MediaFacts> facts;
  const MixPlan p = three_blocks();
  const auto before = keys(plan_blocks(p, kS, facts));
  ASSERT_EQ(before.size(), 3u);
  EXPECT_NE(before[0], before[1]);
  EXPECT_EQ(keys(plan_blocks(p, kS, facts)), before);

  struct Case {
    const char* what;
    void (*edit)(MixPlan&);
    std::vector<bool> changed;
  } cases[] = {
      {"the reversed clip louder", [](MixPlan& m) { m.voices[1].gain[0].gain = 0.6; }, {false, false, true}},
      {"the forward clip from another source moment", [](MixPlan& m) { m.voices[0].pieces[0].source_start += 1; },
       {true, true, false}},
      {"a ramp across a block boundary", [](MixPlan& m) { m.voices[0].gain[1].at += 1000; }, {true, true, false}},
      {"a volume key within the second block", [](MixPlan& m) { m.voices[0].gain.push_back({9 * kS / 5, 0.5}); },
       {false, true, false}},
      {"pitch kept on the forward clip", [](MixPlan& m) { m.voices[0].keep_pitch = true; }, {true, true, false}},
      {"the master", [](MixPlan& m) { m.master = 1; }, {true, true, true}},
      {"a renamed element", [](MixPlan& m) { m.voices[0].element_id = "renamed"; }, {false, false, false}},
  };
  for (const Case& c : cases) {
    MixPlan q = three_blocks();
    c.edit(q);
    const auto after = keys(plan_blocks(q, kS, facts));
    ASSERT_EQ(after.size(), 3u) << c.what;
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(after[i] != before[i], c.changed[i]) << c.what << ", block " << i;
  }
  // What the file holds decides the sound too: a mono file is spread to both sides.
  const auto mono = keys(plan_blocks(p, kS, {{"/m/b.wav", MediaFacts{.has_audio = true, .channels = 1, .duration = {}}}}));
  EXPECT_EQ(mono[0], before[0]);
  EXPECT_NE(mono[2], before[2]);
  // Silence is silence wherever it is; the last block is cut at the scene's end.
  MixPlan quiet;
  quiet.duration = 5 * kS / 2;
  const auto q = plan_blocks(quiet, kS, facts);
  ASSERT_EQ(q.size(), 3u);
  EXPECT_EQ(q[0].key, q[1].key);
  EXPECT_EQ(q[2].end, 5 * kS / 2);
  EXPECT_NE(q[2].key, q[1].key);
  EXPECT_TRUE(plan_blocks(MixPlan{}, kS, facts).empty());
}

TEST(MixBlocks, NextBlockFromThePlayheadThenFromTheStart) {
  const std::vector<MixBlock> b{{0, 10, "x"}, {10, 20, "y"}, {20, 30, "z"}, {30, 35, "x"}};
  struct Case {
    std::int64_t from;
    std::set<std::string> known;
    std::optional<std::size_t> want;
  } cases[] = {
      {0, {}, 0},        {15, {}, 1},           {25, {"z"}, 3},          {25, {"x", "z"}, 1},
      {34, {"x"}, 1},    {40, {"y"}, 0},        {0, {"x", "y", "z"}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(next_block(b, c.from, c.known), c.want) << "from " << c.from;
}

TEST(MixBlocks, BlocksEndToEndSoundAsTheWholeScene) {
  ScratchDir dir;
  std::map<std::string, std::string> paths{{"a", tone(dir, "a.wav", 500, 3)}, {"b", tone(dir, "b.wav", 800, 3)}};
  pm::AudioTrack t;
  t.id = "t";
  pm::AudioElement a;
  a.id = "a", a.name = "A [fade_in=1.000]", a.startTime = kS / 2, a.duration = 2 * kS, a.mediaId = "a";
  pm::AudioElement b;
  b.id = "b", b.name = "B [speed=2.000]", b.startTime = kS + kS / 2, b.duration = kS / 2, b.mediaId = "b";
  t.elements = {pm::TimelineElement{a}, pm::TimelineElement{b}};
  pm::Project p;
  pm::Scene s;
  s.id = "s";
  s.tracks.main = pm::Track{pm::VideoTrack{}};
  s.tracks.audio.push_back(pm::Track{t});
  p.scenes.push_back(s);
  p.currentSceneId = "s";

  const std::string whole = (dir / "whole.wav").string();
  ASSERT_TRUE(mix_scene_to_file(p, std::nullopt, paths, whole));
  const auto w = left_channel(whole);
  ASSERT_EQ(w.size(), 2.5 * 48000);

  // From the playhead at 1.2 s: the second block first, then the third, then the first.
  std::set<std::string> known;
  std::vector<float> laid(w.size(), 0.f);
  std::vector<std::size_t> order;
  for (int round = 0; round < 4; ++round) {
    const std::string out = (dir / ("b" + std::to_string(round) + ".wav")).string();
    auto r = mix_scene_block(p, std::nullopt, paths, kS, kS + kS / 5, known, out);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->duration_ticks, 5 * kS / 2);
    ASSERT_EQ(r->blocks.size(), 3u);
    if (!r->index) {
      EXPECT_FALSE(fs::exists(out));
      break;
    }
    order.push_back(*r->index);
    const MixBlock& blk = r->blocks[*r->index];
    known.insert(blk.key);
    const auto part = left_channel(out);
    ASSERT_EQ(part.size(), static_cast<std::size_t>(ticks_to_samples(blk.end - blk.start)));
    std::copy(part.begin(), part.end(), laid.begin() + ticks_to_samples(blk.start));
  }
  EXPECT_EQ(order, (std::vector<std::size_t>{1, 2, 0}));
  for (double at = 0; at < 2.45; at += 0.1)
    for (double hz : {500.0, 800.0})
      EXPECT_NEAR(level(laid, hz, at, at + 0.1), level(w, hz, at, at + 0.1), 0.004) << hz << " Hz at " << at;
}
