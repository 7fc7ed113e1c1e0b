#include "audio-analysis/silence_detection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace audio_analysis {
namespace {

// A signal of 1024-sample blocks at 1024 Hz (window times are whole seconds): 'L' a loud block,
// '.' a silent one, 'N' a silent block holding one NaN; extra samples are appended silent.
std::vector<float> blocks(const std::string& pattern, std::size_t extra = 0) {
  std::vector<float> s;
  for (char b : pattern) {
    for (int i = 0; i < 1024; ++i) {
      float v = b == 'L' ? static_cast<float>(0.5 * std::sin(i * 0.3)) : 0.0f;
      if (b == 'N' && i == 10) v = std::numeric_limits<float>::quiet_NaN();
      s.push_back(v);
    }
  }
  s.resize(s.size() + extra, 0.0f);
  return s;
}

struct Case {
  const char* name;
  std::vector<float> samples;
  double rate;
  SilenceParams params;
  double duration;
  std::vector<TimeRange> want;
};

TEST(DetectSilence, Table) {
  const SilenceParams def = SilenceParams::defaults();
  const std::vector<Case> cases = {
      {"2048 samples make no window", std::vector<float>(2048, 0.0f), 1024, def, 2, {}},
      {"2049 samples make one quiet window, open to the end", std::vector<float>(2049, 0.0f), 1024, def, 2,
       {{0, 2}}},
      // Window 1 (blocks 1-2) would be loud, but it ends exactly on the last sample.
      {"3072 samples: one window", blocks("..L"), 1024, def, 3, {{0, 3}}},
      {"3073 samples: the second window closes the run", blocks("..L", 1), 1024, def, 3, {{0, 1.05}}},
      {"all zeros: the floor threshold, one range", std::vector<float>(48000, 0.0f), 48000, def, 1, {{0, 1}}},
      {"all zeros shorter than the minimum", std::vector<float>(4800, 0.0f), 48000, def, 0.1, {}},
      {"run at the start never negative", blocks("..LLLL"), 1024, def, 6, {{0, 1.05}}},
      {"the 1024 Hz example", blocks("L..LLLLL"), 1024, def, 8, {{0.95, 2.05}}},
      // Windows 0, 1 quiet; the loud window at 2 s closes at min(2.05, 2.02).
      {"end clipped to the duration", blocks("...L", 1), 1024, def, 2.02, {{0, 2.02}}},
      // Window 5 alone is quiet: (4.05, 6.95) is shorter than 3 s and dropped although it lies
      // 0.1 s after the kept range (0.05, 3.95); without the check the two would merge.
      {"short run dropped next to a range", blocks("L...L..LL"), 1024, {0.08, 3.0, 0.95}, 9, {{1 - 0.95, 3.95}}},
      // Windows 1 and 2 hold the NaN: loud; the loudest ignores it (else nothing is quiet).
      {"NaN windows are loud", blocks("..N...", 1), 1024, def, 6, {{0, 1.05}, {2.95, 6}}},
      {"rate zero", std::vector<float>(4096, 0.0f), 0, def, 4, {}},
      {"duration zero", std::vector<float>(4096, 0.0f), 1024, def, 0, {}},
      {"speech preset pads by 0.08 s", blocks("L..LLLLL"), 1024, SilenceParams::speech_pauses(), 8,
       {{0.92, 2.08}}},
  };
  for (const auto& c : cases) {
    auto got = detect_silence(c.samples, c.rate, c.params, c.duration);
    ASSERT_EQ(got.size(), c.want.size()) << c.name;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_DOUBLE_EQ(got[i].start, c.want[i].start) << c.name << " #" << i;
      EXPECT_DOUBLE_EQ(got[i].end, c.want[i].end) << c.name << " #" << i;
    }
  }
}

TEST(DetectSilence, ExampleIsExact) {
  auto got = detect_silence(blocks("L..LLLLL"), 1024, SilenceParams::defaults(), 8);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].start, 0.95);
  EXPECT_EQ(got[0].end, 2.05);
}

TEST(MergeRanges, Table) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct M {
    const char* name;
    std::vector<TimeRange> in;
    double gap;
    std::vector<TimeRange> want;
  };
  const std::vector<M> cases = {
      {"empty", {}, 0.15, {}},
      {"0.15 s apart join", {{0, 1}, {1.15, 2}}, 0.15, {{0, 2}}},
      {"0.16 s apart stay", {{0, 1}, {1.16, 2}}, 0.15, {{0, 1}, {1.16, 2}}},
      {"out of order, overlapping", {{5, 6}, {0, 2}, {1, 1.5}, {5.5, 7}}, 0.15, {{0, 2}, {5, 7}}},
      {"a NaN end keeps the existing end", {{0, 2}, {1, nan}}, 0.15, {{0, 2}}},
  };
  for (const auto& c : cases) {
    auto got = merge_ranges(c.in, c.gap);
    EXPECT_EQ(got, c.want) << c.name;
  }
}

}  // namespace
}  // namespace audio_analysis
