// A whole scene through planner and executor: the WAV holds each tone where the project puts it.
#include <gtest/gtest.h>

#include "audio-mix/mix_render.h"
#include "tone_support.h"

using namespace audio_mix;
using namespace tone_test;
namespace pm = project_model;

namespace {
constexpr std::int64_t kSecond = 1'000'000;
constexpr double kSineLevel = 0.125;  // ffmpeg's sine amplitude

pm::TimelineElement tone_element(const std::string& id, std::int64_t start, std::int64_t dur, std::string name = "Tone") {
  pm::AudioElement a;
  a.id = id;
  a.name = std::move(name);
  a.startTime = start;
  a.duration = dur;
  a.mediaId = id;
  return pm::TimelineElement{a};
}
}  // namespace

TEST(SceneMix, EveryStateReachesTheFile) {
  ScratchDir dir;
  std::map<std::string, std::string> paths{{"fade", tone(dir, "a.wav", 500, 3)},
                                           {"fast", tone(dir, "b.wav", 400, 3)},
                                           {"kept", tone(dir, "c.wav", 300, 3)},
                                           {"muted", tone(dir, "d.wav", 1200, 3)},
                                           {"ramp", tone(dir, "e.wav", 900, 6)}};
  pm::AudioTrack t;
  t.id = "t";
  t.elements.push_back(tone_element("fade", 0, kSecond, "Tone [fade_in=0.500]"));
  t.elements.push_back(tone_element("fast", kSecond, kSecond, "Tone [speed=2.000]"));
  pm::TimelineElement kept = tone_element("kept", kSecond, kSecond);
  std::get<pm::AudioElement>(kept.kind).retime = pm::RetimeConfig{2, true, {}, {}};
  t.elements.push_back(kept);
  t.elements.push_back(tone_element("muted", 0, 2 * kSecond, "Tone [muted]"));
  // A ramp from 1x to 2x: many pieces, none of them a gap or a click of silence.
  pm::TimelineElement ramp = tone_element("ramp", 2 * kSecond, kSecond);
  std::get<pm::AudioElement>(ramp.kind).retime =
      pm::RetimeConfig{1, true, {}, std::vector<pm::SpeedRampPoint>{{0, 1, {}}, {1, 2, {}}}};
  t.elements.push_back(ramp);
  pm::Project p;
  pm::Scene s;
  s.id = "s";
  s.tracks.main = pm::Track{pm::VideoTrack{}};
  s.tracks.audio.push_back(pm::Track{t});
  p.scenes.push_back(s);
  p.currentSceneId = "s";

  const std::string out = (dir / "mix.wav").string();
  auto mix = mix_scene_to_file(p, std::nullopt, paths, out);
  ASSERT_TRUE(mix) << mix.error();
  EXPECT_EQ(mix->duration_ticks, 3 * kSecond);
  auto w = left_channel(out);
  ASSERT_NEAR(static_cast<double>(w.size()), 3 * 48000, 2);
  // The fade starts quiet and reaches full level at its end.
  EXPECT_LT(level(w, 500, 0.0, 0.1), kSineLevel * 0.2);
  EXPECT_NEAR(level(w, 500, 0.6, 0.95), kSineLevel, 0.01);
  // Twice as fast: resampled an octave up, or kept at its pitch.
  EXPECT_NEAR(level(w, 800, 1.1, 1.9), kSineLevel, 0.01);
  EXPECT_LT(level(w, 400, 1.1, 1.9), 0.005);
  EXPECT_NEAR(level(w, 300, 1.1, 1.9), kSineLevel, 0.015);
  // Muted: nowhere.
  EXPECT_LT(level(w, 1200, 0.1, 1.9), 0.002);
  // The ramp sounds throughout its second, at its pitch.
  for (double at = 2.05; at < 2.9; at += 0.2) EXPECT_GT(level(w, 900, at, at + 0.1), kSineLevel * 0.6) << at;

  // A file gone since the project was made is an error naming the element.
  paths["fast"] = (dir / "gone.wav").string();
  mix = mix_scene_to_file(p, std::nullopt, paths, out);
  ASSERT_FALSE(mix);
  EXPECT_EQ(mix.error(), "cannot mix fast: media file not found: " + (dir / "gone.wav").string());
}
