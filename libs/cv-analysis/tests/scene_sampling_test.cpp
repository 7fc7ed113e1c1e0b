// Planning the back end's own scene-change pass: the samples it takes, the frames between two
// samples, and the frame a change starts on.
#include <gtest/gtest.h>

#include <limits>

#include "cv-analysis/scene_sampling.h"

using namespace cv_analysis;

TEST(SceneSampling, SamplesTheSpanAndWidensTheStepForLongOnes) {
  struct Case {
    const char* what;
    double start, end, step;
    std::size_t most;
    double want_step;
    std::size_t want_count;
    double first, last;
  } cases[] = {
      {"a short span at the smallest step", 1.0, 3.0, 0.25, 1200, 0.25, 8, 1.0, 2.75},
      {"a long span within the most frames", 0.0, 600.0, 0.25, 1200, 0.5, 1200, 0.0, 599.5},
      {"a negative start from the media's start", -2.0, 1.0, 0.5, 10, 0.5, 2, 0.0, 0.5},
  };
  for (const auto& c : cases) {
    const auto s = scene_sample_times(c.start, c.end, c.step, c.most);
    EXPECT_DOUBLE_EQ(s.step, c.want_step) << c.what;
    ASSERT_EQ(s.times.size(), c.want_count) << c.what;
    EXPECT_DOUBLE_EQ(s.times.front(), c.first) << c.what;
    EXPECT_DOUBLE_EQ(s.times.back(), c.last) << c.what;
  }
  // No room for two samples, or a span that is no number: nothing to compare.
  EXPECT_TRUE(scene_sample_times(0, 0.2, 0.25, 100).times.empty());
  EXPECT_TRUE(scene_sample_times(0, std::numeric_limits<double>::infinity(), 0.25, 100).times.empty());
  EXPECT_TRUE(scene_sample_times(0, 5, 0, 100).times.empty());
}

TEST(SceneSampling, FramesBetweenTwoSamplesIncludeBoth) {
  EXPECT_EQ(frames_between(1.0, 1.25, 20), (std::vector<double>{1.0, 1.05, 1.1, 1.15, 1.2, 1.25}));
  // A sample between frames counts as the frame shown then.
  EXPECT_EQ(frames_between(0.26, 0.49, 10), (std::vector<double>{0.3, 0.4, 0.5}));
  EXPECT_TRUE(frames_between(2, 1, 30).empty());
  EXPECT_TRUE(frames_between(0, 1, 0).empty());
}

TEST(SceneSampling, TheChangeStartsOnTheFrameAfterTheSharpestStep) {
  // 16 x 16 frames: dark ones with a slow drift, then a bright one and more like it.
  auto frame = [](std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    std::vector<std::uint8_t> f(16 * 16 * 4);
    for (std::size_t i = 0; i < f.size(); i += 4) {
      const auto wobble = static_cast<std::uint8_t>((i / 4) % 7);
      f[i] = static_cast<std::uint8_t>(r + wobble);
      f[i + 1] = g;
      f[i + 2] = b;
      f[i + 3] = 255;
    }
    return f;
  };
  const std::vector<std::vector<std::uint8_t>> frames = {frame(20, 20, 30), frame(24, 22, 30), frame(28, 24, 30),
                                                         frame(200, 180, 40), frame(204, 182, 40)};
  std::vector<std::span<const std::uint8_t>> views(frames.begin(), frames.end());
  EXPECT_EQ(sharpest_change(views), 3u);
  views.resize(1);
  EXPECT_EQ(sharpest_change(views), 0u);
}
