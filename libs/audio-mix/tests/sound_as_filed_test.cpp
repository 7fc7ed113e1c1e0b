// Sound as files carry it, on both roads: surround folded to stereo as the ffmpeg program folds
// it, and a sound that starts after its picture heard where it starts, through trims, speed
// changes and reversal.
#include <gtest/gtest.h>

#include <algorithm>

#include "audio-mix/mix_render.h"
#include "tone_support.h"

using namespace audio_mix;
using namespace tone_test;

namespace {
constexpr double kBeep = 0.125;  // ffmpeg's sine amplitude

class SoundAsFiled : public ::testing::TestWithParam<MixRoad> {};

std::string render_one(const ScratchDir& dir, const std::string& path, MixPiece piece, std::int64_t duration,
                       MixRoad road) {
  MixPlan plan;
  plan.duration = duration;
  plan.voices.push_back(MixVoice{"v", path, {piece}, {{0, 1}}, false, ""});
  auto facts = probe_media_facts(path);
  EXPECT_TRUE(facts) << facts.error();
  const std::string out = (dir / "mix.wav").string();
  auto e = render_mix(plan, {{path, facts ? *facts : MediaFacts{}}}, out, nullptr, road);
  EXPECT_FALSE(e) << *e;
  return out;
}

// The first time (s) from which `hz` sounds at half its level or more, in 5 ms steps; -1 when
// it never does.
double onset(const std::vector<float>& s, double hz, double level_wanted) {
  for (double t = 0; t + 0.02 <= static_cast<double>(s.size()) / 48000; t += 0.005)
    if (level(s, hz, t, t + 0.02) >= level_wanted / 2) return t + 0.01;
  return -1;
}
}  // namespace

INSTANTIATE_TEST_SUITE_P(Roads, SoundAsFiled, ::testing::Values(MixRoad::InProcess, MixRoad::FfmpegProgram),
                         [](const auto& info) { return info.param == MixRoad::InProcess ? "InProcess" : "Ffmpeg"; });

// Each channel of the file sounds its own tone; the mix's two sides hold every tone as loud as
// ffmpeg's own stereo version of the file (-ac 2 into 16 bits) holds it.
TEST_P(SoundAsFiled, SurroundIsFoldedAsTheFfmpegProgramFoldsIt) {
  struct Row {
    const char* layout;
    int channels;
  };
  for (const Row& row : {Row{"5.1", 6}, Row{"5.1(side)", 6}, Row{"7.1", 8}, Row{"quad", 4}, Row{"stereo", 2}}) {
    SCOPED_TRACE(row.layout);
    ScratchDir dir;
    std::vector<std::string> args;
    std::string graph;
    std::vector<int> hz;
    for (int c = 0; c < row.channels; ++c) {
      hz.push_back(300 + 170 * c);
      args.insert(args.end(), {"-f", "lavfi", "-i", "sine=frequency=" + std::to_string(hz.back()) + ":duration=1"});
      graph += "[" + std::to_string(c) + ":a]";
    }
    graph += "amerge=inputs=" + std::to_string(row.channels) + ",channelmap=channel_layout=" + row.layout;
    const std::string file = (dir / "surround.wav").string(), stereo = (dir / "stereo.wav").string();
    args.insert(args.end(), {"-filter_complex", graph, "-c:a", "pcm_s16le", file});
    ASSERT_TRUE(run_ffmpeg(args));
    ASSERT_TRUE(run_ffmpeg({"-i", file, "-ac", "2", "-c:a", "pcm_s16le", stereo}));
    const std::string out = render_one(dir, file, {0, 1'000'000, 0, 1}, 1'000'000, GetParam());
    for (int side : {0, 1}) {
      const auto got = channel_of(out, side), want = channel_of(stereo, side);
      float peak = 0;
      for (float v : got) peak = std::max(peak, std::fabs(v));
      EXPECT_LE(peak, 1.0f) << "side " << side;
      for (int f : hz)
        EXPECT_NEAR(level(got, f, 0.2, 0.8), level(want, f, 0.2, 0.8), 0.004) << "side " << side << ", " << f << " Hz";
    }
  }
}

// A clip whose sound starts half a second after its picture (-itsoffset): the beep sounds where
// the file puts it against the picture's time, whatever stretch of the file a piece plays.
TEST_P(SoundAsFiled, SoundThatStartsAfterItsPictureKeepsItsPlace) {
  ScratchDir dir;
  const std::string file = (dir / "late.mp4").string();
  ASSERT_TRUE(run_ffmpeg({"-f", "lavfi", "-i", "color=c=red:s=64x36:r=25:d=2", "-itsoffset", "0.5", "-f", "lavfi",
                          "-i", "sine=frequency=1000:sample_rate=48000:duration=0.4", "-c:v", "mpeg4", "-c:a", "aac",
                          file}));
  auto facts = probe_media_facts(file);
  ASSERT_TRUE(facts) << facts.error();
  // ffprobe says the sound starts a little before 0.5 s: the encoder's priming, which is not heard.
  EXPECT_NEAR(static_cast<double>(facts->sound_lead) / 1e6, 0.478, 0.01);
  const double lead = 0.5;
  struct Row {
    const char* what;
    MixPiece piece;
    double beep_at;  // where the beep starts in the mix
  };
  const Row rows[] = {
      {"from the start", {0, 1'500'000, 0, 1}, lead},
      {"trimmed by 0.25 s", {0, 1'500'000, 250'000, 1}, lead - 0.25},
      {"trimmed by 0.5 s", {0, 1'000'000, 500'000, 1}, 0.0},
      {"at twice the speed", {0, 750'000, 0, 2}, lead / 2},
      // Played backwards from 1.2 s: the beep's end (lead + 0.4 s) is heard first.
      {"reversed", {0, 1'200'000, 1'199'999, -1}, 1.2 - (lead + 0.4)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string out = render_one(dir, file, row.piece, row.piece.end, GetParam());
    const auto s = left_channel(out);
    EXPECT_NEAR(onset(s, row.piece.rate == 2 ? 2000 : 1000, kBeep), row.beep_at, 0.02);
  }
  // Trimmed past the lead, the beep sounds from the piece's first sample.
  const auto past = left_channel(render_one(dir, file, {0, 300'000, 700'000, 1}, 300'000, GetParam()));
  EXPECT_NEAR(level(past, 1000, 0.0, 0.15), kBeep, 0.02);
  EXPECT_LT(level(past, 1000, 0.25, 0.3), 0.01);
}
