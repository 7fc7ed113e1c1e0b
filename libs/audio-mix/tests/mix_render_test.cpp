// The executor on generated tones: each piece lands where the plan puts it, as loud as planned,
// at the pitch its speed gives.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "audio-mix/mix_graph.h"
#include "audio-mix/mix_render.h"
#include "render-resolve/audio_effects.h"
#include "tone_support.h"

using namespace audio_mix;
using namespace tone_test;

namespace {
constexpr double kTone = 0.125;  // ffmpeg's sine amplitude

MixVoice voice(const std::string& id, const std::string& path, std::vector<MixPiece> pieces,
               std::vector<GainPoint> gain = {{0, 1}}, bool keep_pitch = false) {
  return MixVoice{id, path, std::move(pieces), std::move(gain), keep_pitch, ""};
}

std::vector<float> render(const ScratchDir& dir, const MixPlan& plan) {
  std::map<std::string, MediaFacts> facts;
  for (const MixVoice& v : plan.voices) {
    auto f = probe_media_facts(v.path);
    EXPECT_TRUE(f) << f.error();
    if (f) facts[v.path] = *f;
  }
  const std::string out = (dir / "mix.wav").string();
  auto e = render_mix(plan, facts, out);
  EXPECT_FALSE(e) << *e;
  return left_channel(out);
}
}  // namespace

TEST(MixRender, TonesWhereAndAsLoudAsPlanned) {
  ScratchDir dir;
  const std::string a = tone(dir, "a.wav", 440, 2), b = tone(dir, "b.wav", 1000, 2);
  MixPlan plan;
  plan.duration = 2'000'000;
  // a from 0 to 1 s at full gain; b from 0.5 s to 1.5 s (source from 0.25 s) at half gain; the
  // master halves all.
  plan.voices.push_back(voice("a", a, {{0, 1'000'000, 0, 1}}));
  plan.voices.push_back(voice("b", b, {{500'000, 1'500'000, 250'000, 1}}, {{0, 0.5}}));
  plan.master = 0.5;
  auto s = render(dir, plan);
  ASSERT_NEAR(static_cast<double>(s.size()), 96000, 1);
  EXPECT_NEAR(level(s, 440, 0.1, 0.4), kTone * 0.5, 0.005);
  EXPECT_NEAR(level(s, 1000, 0.1, 0.4), 0, 0.002);
  EXPECT_NEAR(level(s, 440, 0.6, 0.9), kTone * 0.5, 0.005);
  EXPECT_NEAR(level(s, 1000, 0.6, 0.9), kTone * 0.25, 0.005);
  EXPECT_NEAR(level(s, 440, 1.1, 1.4), 0, 0.002);
  EXPECT_NEAR(level(s, 1000, 1.1, 1.4), kTone * 0.25, 0.005);
  EXPECT_NEAR(level(s, 1000, 1.6, 1.95), 0, 0.002);
}

TEST(MixRender, SpeedChangesPitchUnlessKept) {
  ScratchDir dir;
  const std::string a = tone(dir, "a.wav", 400, 3);
  for (bool keep : {false, true}) {
    MixPlan plan;
    plan.duration = 1'000'000;
    plan.voices.push_back(voice("a", a, {{0, 1'000'000, 0, 2}}, {{0, 1}}, keep));
    auto s = render(dir, plan);
    const double at = keep ? 400 : 800, off = keep ? 800 : 400;
    EXPECT_GT(level(s, at, 0.2, 0.8), kTone * 0.7) << "keep " << keep;
    EXPECT_LT(level(s, off, 0.2, 0.8), kTone * 0.1) << "keep " << keep;
  }
}

TEST(MixRender, GainRampAndReversal) {
  ScratchDir dir;
  // A fade-in over the first second; a reversed piece of a tone that sounds only in its second
  // half, so played backwards it sounds first.
  const std::string a = tone(dir, "a.wav", 500, 2);
  const std::string half = (dir / "half.wav").string();
  ASSERT_TRUE(run_ffmpeg({"-f", "lavfi", "-i", "sine=frequency=700:sample_rate=48000:duration=2", "-af",
                          "volume='if(lt(t,1),0,1)':eval=frame", "-c:a", "pcm_s16le", half}));
  MixPlan plan;
  plan.duration = 2'000'000;
  plan.voices.push_back(voice("a", a, {{0, 2'000'000, 0, 1}}, {{0, 0}, {1'000'000, 1}}));
  plan.voices.push_back(voice("r", half, {{0, 2'000'000, 1'999'999, -1}}));
  auto s = render(dir, plan);
  EXPECT_LT(level(s, 500, 0.0, 0.1), kTone * 0.15);
  EXPECT_NEAR(level(s, 500, 0.45, 0.55), kTone * 0.5, 0.01);
  EXPECT_NEAR(level(s, 500, 1.2, 1.8), kTone, 0.005);
  EXPECT_NEAR(level(s, 700, 0.2, 0.8), kTone, 0.005);
  EXPECT_LT(level(s, 700, 1.2, 1.8), 0.002);
}

TEST(MixRender, LoudSumIsLimitedNotClipped) {
  ScratchDir dir;
  // Two tones at 0.75 each from 0.5 s: their sum reaches 1.5, far past full scale. A quiet tone
  // alone before them stays as planned.
  const std::string a = tone(dir, "a.wav", 440, 2), b = tone(dir, "b.wav", 660, 2), q = tone(dir, "q.wav", 300, 2);
  MixPlan plan;
  plan.duration = 2'000'000;
  plan.voices.push_back(voice("a", a, {{500'000, 2'000'000, 0, 1}}, {{0, 6}}));
  plan.voices.push_back(voice("b", b, {{500'000, 2'000'000, 0, 1}}, {{0, 6}}));
  plan.voices.push_back(voice("q", q, {{0, 400'000, 0, 1}}));
  auto s = render(dir, plan);
  ASSERT_EQ(s.size(), 96000u);
  float peak = 0;
  std::size_t at_rail = 0;
  for (float x : s) {
    peak = std::max(peak, std::fabs(x));
    at_rail += std::fabs(x) >= 32767.0f / 32768.0f;
  }
  EXPECT_LE(peak, 0.99f);
  EXPECT_EQ(at_rail, 0u);
  // Both tones still sound, lowered together rather than cut flat.
  const double la = level(s, 440, 1.0, 1.9), lb = level(s, 660, 1.0, 1.9);
  EXPECT_GT(la, 0.3);
  EXPECT_NEAR(la, lb, 0.05);
  // The limiter's look-ahead takes no time off the picture's: the quiet tone is on its place
  // and as loud as planned, and nothing sounds in the gap before the loud pair.
  EXPECT_NEAR(level(s, 300, 0.05, 0.35), kTone, 0.005);
  EXPECT_LT(level(s, 440, 0.41, 0.49), 0.002);
}

TEST(MixRender, VideoSoundAndMissingFiles) {
  ScratchDir dir;
  const std::string v = video_with_tone(dir, "v.mp4", 600, 1);
  auto facts = probe_media_facts(v);
  ASSERT_TRUE(facts) << facts.error();
  EXPECT_TRUE(facts->has_audio);
  ASSERT_TRUE(facts->duration);
  EXPECT_NEAR(static_cast<double>(*facts->duration), 1e6, 1e5);
  MixPlan plan;
  plan.duration = 1'000'000;
  plan.voices.push_back(voice("v", v, {{0, 1'000'000, 0, 1}}));
  auto s = render(dir, plan);
  EXPECT_NEAR(level(s, 600, 0.2, 0.8), kTone, 0.01);

  plan.voices.push_back(voice("gone", (dir / "missing.wav").string(), {{0, 1'000'000, 0, 1}}));
  auto e = render_mix(plan, {}, (dir / "out.wav").string());
  ASSERT_TRUE(e);
  EXPECT_EQ(*e, "cannot mix gone: media file not found: " + (dir / "missing.wav").string());
  EXPECT_FALSE(probe_media_facts((dir / "missing.wav").string()));
}

TEST(MixRender, EmptyPlanIsSilenceOfTheSceneLength) {
  ScratchDir dir;
  MixPlan plan;
  plan.duration = 500'000;
  auto s = render(dir, plan);
  EXPECT_EQ(s.size(), 24000u);
  float peak = 0;
  for (float x : s) peak = std::max(peak, std::fabs(x));
  EXPECT_EQ(peak, 0);
}

TEST(MixRender, PrivateFilesAreNewAndOwnerOnly) {
  ScratchDir dir;
  auto a = create_private_wav(dir.path(), "mix");
  auto b = create_private_wav(dir.path(), "mix");
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  struct stat st;
  ASSERT_EQ(::stat(a->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(create_private_wav(dir.path() / "no-such-dir", "mix"));
}

// A clip's sound effects are in its sound: an echo goes on after the tone has stopped, and every
// effect of the catalogue is a filter the mix runs, at both ends of its intensity.
TEST(MixRender, TheClipsSoundEffectsAreHeard) {
  ScratchDir dir;
  // A file that sounds for its first 0.3 s of 1.5 s.
  const std::string a = (dir / "burst.wav").string();
  ASSERT_TRUE(run_ffmpeg({"-f", "lavfi", "-i", "sine=frequency=500:sample_rate=48000:duration=1.5", "-af",
                          "volume='if(lt(t,0.3),1,0)':eval=frame", "-c:a", "pcm_s16le", a}));
  MixPlan plan;
  plan.duration = 1'500'000;
  plan.voices.push_back(voice("a", a, {{0, 1'500'000, 0, 1}}));
  const auto dry = render(dir, plan);
  EXPECT_LT(level(dry, 500, 0.7, 1.0), 0.002);
  plan.voices[0].effects = *render_resolve::audio_effect_filter("echo", 1);
  const auto wet = render(dir, plan);
  EXPECT_GT(level(wet, 500, 0.7, 1.0), 0.01) << "the echo sounds after the tone";
  EXPECT_GT(level(wet, 500, 0.05, 0.25), kTone * 0.7) << "the tone itself stays";

  plan.duration = 500'000;
  for (std::string_view name : render_resolve::audio_effect_names()) {
    for (double k : {0.0, 1.0}) {
      plan.voices[0].effects = *render_resolve::audio_effect_filter(name, k);
      auto e = render_mix(plan, {}, (dir / "fx.wav").string());
      EXPECT_FALSE(e) << name << " at " << k << ": " << (e ? *e : "");
    }
  }
}
