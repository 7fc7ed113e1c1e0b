// Both executors on generated tones: each piece lands where the plan puts it, as loud as
// planned, at the pitch its speed gives; and the in-process mix sounds as the ffmpeg graph does.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>

#include <gtest/gtest.h>

#include "audio-mix/mix_graph.h"
#include "audio-mix/mix_render.h"
#include "element-params/audio_effects.h"
#include "tone_support.h"

using namespace audio_mix;
using namespace tone_test;

namespace {
constexpr double kTone = 0.125;  // ffmpeg's sine amplitude

MixVoice voice(const std::string& id, const std::string& path, std::vector<MixPiece> pieces,
               std::vector<GainPoint> gain = {{0, 1}}, bool keep_pitch = false) {
  return MixVoice{id, path, std::move(pieces), std::move(gain), keep_pitch, ""};
}

void write_text(const std::string& path, const std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(f);
  std::fputs(text.c_str(), f);
  std::fclose(f);
}

std::vector<float> render(const ScratchDir& dir, const MixPlan& plan, MixRoad road, const std::string& name = "mix.wav") {
  std::map<std::string, MediaFacts> facts;
  for (const MixVoice& v : plan.voices) {
    auto f = probe_media_facts(v.path);
    EXPECT_TRUE(f) << f.error();
    if (f) facts[v.path] = *f;
  }
  const std::string out = (dir / name).string();
  auto e = render_mix(plan, facts, out, nullptr, road);
  EXPECT_FALSE(e) << *e;
  return left_channel(out);
}

class MixRender : public ::testing::TestWithParam<MixRoad> {};
}  // namespace

INSTANTIATE_TEST_SUITE_P(Roads, MixRender, ::testing::Values(MixRoad::InProcess, MixRoad::FfmpegProgram),
                         [](const auto& info) { return info.param == MixRoad::InProcess ? "InProcess" : "Ffmpeg"; });

TEST_P(MixRender, TonesWhereAndAsLoudAsPlanned) {
  ScratchDir dir;
  const std::string a = tone(dir, "a.wav", 440, 2), b = tone(dir, "b.wav", 1000, 2);
  MixPlan plan;
  plan.duration = 2'000'000;
  // a from 0 to 1 s at full gain; b from 0.5 s to 1.5 s (source from 0.25 s) at half gain; the
  // master halves all.
  plan.voices.push_back(voice("a", a, {{0, 1'000'000, 0, 1}}));
  plan.voices.push_back(voice("b", b, {{500'000, 1'500'000, 250'000, 1}}, {{0, 0.5}}));
  plan.master = 0.5;
  auto s = render(dir, plan, GetParam());
  ASSERT_NEAR(static_cast<double>(s.size()), 96000, 1);
  EXPECT_NEAR(level(s, 440, 0.1, 0.4), kTone * 0.5, 0.005);
  EXPECT_NEAR(level(s, 1000, 0.1, 0.4), 0, 0.002);
  EXPECT_NEAR(level(s, 440, 0.6, 0.9), kTone * 0.5, 0.005);
  EXPECT_NEAR(level(s, 1000, 0.6, 0.9), kTone * 0.25, 0.005);
  EXPECT_NEAR(level(s, 440, 1.1, 1.4), 0, 0.002);
  EXPECT_NEAR(level(s, 1000, 1.1, 1.4), kTone * 0.25, 0.005);
  EXPECT_NEAR(level(s, 1000, 1.6, 1.95), 0, 0.002);
}

TEST_P(MixRender, SpeedChangesPitchUnlessKept) {
  ScratchDir dir;
  const std::string a = tone(dir, "a.wav", 400, 3);
  for (bool keep : {false, true}) {
    MixPlan plan;
    plan.duration = 1'000'000;
    plan.voices.push_back(voice("a", a, {{0, 1'000'000, 0, 2}}, {{0, 1}}, keep));
    auto s = render(dir, plan, GetParam());
    const double at = keep ? 400 : 800, off = keep ? 800 : 400;
    EXPECT_GT(level(s, at, 0.2, 0.8), kTone * 0.7) << "keep " << keep;
    EXPECT_LT(level(s, off, 0.2, 0.8), kTone * 0.1) << "keep " << keep;
  }
}

TEST_P(MixRender, GainRampAndReversal) {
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
  auto s = render(dir, plan, GetParam());
  EXPECT_LT(level(s, 500, 0.0, 0.1), kTone * 0.15);
  EXPECT_NEAR(level(s, 500, 0.45, 0.55), kTone * 0.5, 0.01);
  EXPECT_NEAR(level(s, 500, 1.2, 1.8), kTone, 0.005);
  EXPECT_NEAR(level(s, 700, 0.2, 0.8), kTone, 0.005);
  EXPECT_LT(level(s, 700, 1.2, 1.8), 0.002);
}

TEST_P(MixRender, LoudSumIsLimitedNotClipped) {
  ScratchDir dir;
  // Two tones at 0.75 each from 0.5 s: their sum reaches 1.5, far past full scale. A quiet tone
  // alone before them stays as planned.
  const std::string a = tone(dir, "a.wav", 440, 2), b = tone(dir, "b.wav", 660, 2), q = tone(dir, "q.wav", 300, 2);
  MixPlan plan;
  plan.duration = 2'000'000;
  plan.voices.push_back(voice("a", a, {{500'000, 2'000'000, 0, 1}}, {{0, 6}}));
  plan.voices.push_back(voice("b", b, {{500'000, 2'000'000, 0, 1}}, {{0, 6}}));
  plan.voices.push_back(voice("q", q, {{0, 400'000, 0, 1}}));
  auto s = render(dir, plan, GetParam());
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

TEST_P(MixRender, VideoSoundAndMissingFiles) {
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
  auto s = render(dir, plan, GetParam());
  EXPECT_NEAR(level(s, 600, 0.2, 0.8), kTone, 0.01);

  plan.voices.push_back(voice("gone", (dir / "missing.wav").string(), {{0, 1'000'000, 0, 1}}));
  auto e = render_mix(plan, {}, (dir / "out.wav").string(), nullptr, GetParam());
  ASSERT_TRUE(e);
  EXPECT_EQ(*e, "cannot mix gone: media file not found: " + (dir / "missing.wav").string());
  EXPECT_FALSE(probe_media_facts((dir / "missing.wav").string()));
  if (GetParam() == MixRoad::InProcess) {
    // A file that is there but holds no sound: the error names the element and the file.
    const std::string junk = (dir / "junk.wav").string();
    write_text(junk, "not a sound file");
    plan.voices = {voice("bad", junk, {{0, 1'000'000, 0, 1}})};
    auto bad = render_mix(plan, {}, (dir / "out.wav").string(), nullptr, GetParam());
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->rfind("cannot mix bad: ", 0), 0u) << *bad;
    EXPECT_NE(bad->find(junk), std::string::npos) << *bad;
  }
}

TEST_P(MixRender, EmptyPlanIsSilenceOfTheSceneLength) {
  ScratchDir dir;
  MixPlan plan;
  plan.duration = 500'000;
  auto s = render(dir, plan, GetParam());
  EXPECT_EQ(s.size(), 24000u);
  float peak = 0;
  for (float x : s) peak = std::max(peak, std::fabs(x));
  EXPECT_EQ(peak, 0);
}

TEST(MixRoads, InProcessSoundsAsTheFfmpegGraph) {
  // One plan with every kind of shaping: a mono file and a stereo one, a resampled 1.5× piece,
  // a pitch-kept 2× piece, a reversed piece, volume ramps, a master, and a loud stretch that
  // the limiter holds down.
  ScratchDir dir;
  const std::string a = tone(dir, "a.wav", 440, 4), b = tone(dir, "b.wav", 700, 4);
  const std::string st = (dir / "st.wav").string();
  ASSERT_TRUE(run_ffmpeg({"-f", "lavfi", "-i", "sine=frequency=300:sample_rate=32000:duration=4", "-ac", "2",
                          "-c:a", "pcm_s16le", st}));
  MixPlan plan;
  plan.duration = 3'000'000;
  plan.master = 0.8;
  plan.voices.push_back(voice("a", a, {{0, 1'000'000, 0, 1.5}, {1'200'000, 2'000'000, 500'000, 1}},
                              {{0, 0.2}, {1'000'000, 1}, {3'000'000, 0.5}}));
  plan.voices.push_back(voice("b", b, {{500'000, 1'500'000, 0, 2}}, {{0, 1}}, true));
  plan.voices.push_back(voice("st", st, {{1'000'000, 3'000'000, 2'500'000, -1}}, {{1'000'000, 1}, {2'000'000, 6}}));
  auto ours = render(dir, plan, MixRoad::InProcess, "ours.wav");
  auto peer = render(dir, plan, MixRoad::FfmpegProgram, "peer.wav");
  ASSERT_EQ(ours.size(), 144000u);
  ASSERT_EQ(peer.size(), ours.size());
  // Every tone at its place and level in 100 ms windows, alike within a few hundredths of the
  // tone's own level.
  for (double at = 0; at < 2.95; at += 0.1)
    for (double hz : {440.0, 660.0, 700.0, 300.0}) {
      const double lo = level(ours, hz, at, at + 0.1), lp = level(peer, hz, at, at + 0.1);
      EXPECT_NEAR(lo, lp, 0.004 + 0.03 * lp) << hz << " Hz at " << at << " s";
    }
  // Sample by sample the two differ by little more than the ffmpeg graph's volume steps (once
  // per decoded frame, where ours moves every sample).
  double sig = 0, diff = 0;
  for (std::size_t i = 0; i < ours.size(); ++i) {
    sig += static_cast<double>(peer[i]) * peer[i];
    diff += static_cast<double>(ours[i] - peer[i]) * (ours[i] - peer[i]);
  }
  const double snr = 10 * std::log10(sig / std::max(diff, 1e-12));
  EXPECT_GT(snr, 32.0);  // 37.8 dB when written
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
TEST_P(MixRender, TheClipsSoundEffectsAreHeard) {
  ScratchDir dir;
  // A file that sounds for its first 0.3 s of 1.5 s.
  const std::string a = (dir / "burst.wav").string();
  ASSERT_TRUE(run_ffmpeg({"-f", "lavfi", "-i", "sine=frequency=500:sample_rate=48000:duration=1.5", "-af",
                          "volume='if(lt(t,0.3),1,0)':eval=frame", "-c:a", "pcm_s16le", a}));
  MixPlan plan;
  plan.duration = 1'500'000;
  plan.voices.push_back(voice("a", a, {{0, 1'500'000, 0, 1}}));
  const auto dry = render(dir, plan, GetParam());
  EXPECT_LT(level(dry, 500, 0.7, 1.0), 0.002);
  plan.voices[0].effects = *element_params::audio_effect_filter("echo", 1);
  const auto wet = render(dir, plan, GetParam());
  EXPECT_GT(level(wet, 500, 0.7, 1.0), 0.01) << "the echo sounds after the tone";
  EXPECT_GT(level(wet, 500, 0.05, 0.25), kTone * 0.7) << "the tone itself stays";

  plan.duration = 500'000;
  for (std::string_view name : element_params::audio_effect_names()) {
    for (double k : {0.0, 1.0}) {
      plan.voices[0].effects = *element_params::audio_effect_filter(name, k);
      auto e = render_mix(plan, {}, (dir / "fx.wav").string(), nullptr, GetParam());
      EXPECT_FALSE(e) << name << " at " << k << ": " << (e ? *e : "");
    }
  }
}

// A clip's pan moves its sound between the speakers on both roads: hard left leaves the right
// side silent and the tone on the left as loud as the centre gave both sides together; half way
// keeps the power of the centre.
TEST_P(MixRender, ThePanPlacesTheSoundBetweenTheSpeakers) {
  ScratchDir dir;
  const std::string a = tone(dir, "a.wav", 440, 1);
  MixPlan plan;
  plan.duration = 1'000'000;
  plan.voices.push_back(voice("a", a, {{0, 1'000'000, 0, 1}}));
  std::map<std::string, MediaFacts> facts{{a, *probe_media_facts(a)}};
  auto sides = [&](double pan) {
    plan.voices[0].pan = pan;
    const std::string out = (dir / "pan.wav").string();
    auto e = render_mix(plan, facts, out, nullptr, GetParam());
    EXPECT_FALSE(e) << *e;
    return std::pair{level(channel_of(out, 0), 440, 0.2, 0.8), level(channel_of(out, 1), 440, 0.2, 0.8)};
  };
  const auto [left, right] = sides(-1);
  EXPECT_NEAR(left, kTone * std::sqrt(2.0), 0.005);
  EXPECT_LT(right, 1e-4);
  const auto [l2, r2] = sides(1);
  EXPECT_LT(l2, 1e-4);
  EXPECT_NEAR(r2, kTone * std::sqrt(2.0), 0.005);
  const auto [l3, r3] = sides(0.5);
  EXPECT_LT(r3, kTone * std::sqrt(2.0));
  EXPECT_GT(r3, l3 * 2);
  EXPECT_NEAR(l3 * l3 + r3 * r3, 2 * kTone * kTone, 0.002);
  const auto [l4, r4] = sides(0);
  EXPECT_NEAR(l4, kTone, 0.005);
  EXPECT_NEAR(r4, kTone, 0.005);
}

// A sound's path is a file's name on both roads, never a protocol: "a:b.wav" beside the working
// folder is that file. A named pipe is refused at once instead of waited on.
TEST_P(MixRender, PathsAreFileNamesAndAPipeIsRefusedAtOnce) {
  ScratchDir dir;
  tone(dir, "a:b.wav", 440, 1);
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  MixPlan plan;
  plan.duration = 1'000'000;
  plan.voices.push_back(voice("a", "a:b.wav", {{0, 1'000'000, 0, 1}}));
  auto s = render(dir, plan, GetParam());
  fs::current_path(before);
  EXPECT_NEAR(level(s, 440, 0.2, 0.8), kTone, 0.01);

  const std::string pipe = (dir / "pipe.wav").string();
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  auto facts = std::async(std::launch::async, [&] { return probe_media_facts(pipe); });
  if (facts.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);  // lets the blocked open return
    ADD_FAILURE() << "the probe waited on the pipe";
    if (fd >= 0) ::close(fd);
  }
  auto got = facts.get();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "not a file: " + pipe);
}
