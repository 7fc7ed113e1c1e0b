/*
 * Checks scene-cut detection from the single measures up to the JSON text. Most cases use solid
 * black and white frames, whose similarity and histogram distance can be worked out by hand, so
 * exact values can be expected. The detection cases then vary one condition at a time: spacing in
 * time, thresholds, frame size and byte count. The reader cases cover both input forms and the
 * messages for refused input.
 */
#include "cv-analysis/scene_detection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace cv_analysis {
namespace {

std::vector<std::uint8_t> solid(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
  for (std::size_t i = 0; i < px.size(); i += 4) {
    px[i] = r;
    px[i + 1] = g;
    px[i + 2] = b;
    px[i + 3] = 255;
  }
  return px;
}

// Joins frames back to back without padding, the layout detect_scene_changes slices by frame size.
std::vector<std::uint8_t> concat(const std::vector<std::vector<std::uint8_t>>& frames) {
  std::vector<std::uint8_t> out;
  for (const auto& f : frames) out.insert(out.end(), f.begin(), f.end());
  return out;
}

TEST(FrameMeasures, BlackToWhite) {
  auto black = solid(16, 16, 0, 0, 0);
  auto white = solid(16, 16, 255, 255, 255);
  // Solid frames have no variance, so only the means count: 6.5025 / (255 * 255 + 6.5025).
  EXPECT_DOUBLE_EQ(frame_ssim(black, white), 9.999000099990002e-05);
  EXPECT_DOUBLE_EQ(frame_ssim(black, black), 1.0);
  auto hb = rgb_histogram(black);
  auto hw = rgb_histogram(white);
  EXPECT_EQ(hb[0], 1.0f);
  EXPECT_EQ(hw[4095], 1.0f);
  // Each histogram has its whole weight in one bin, and the bins differ: the root of 1 + 1.
  EXPECT_DOUBLE_EQ(histogram_distance(hb, hw), std::sqrt(2.0));
  // Under 64 pixels (8 × 7) every pair is "the same picture".
  EXPECT_EQ(frame_ssim(solid(8, 7, 0, 0, 0), solid(8, 7, 255, 255, 255)), 1.0);
}

TEST(FrameMeasures, HistogramSamplesLargeFrames) {
  // 320 × 180 = 230400 bytes: step 4 pixels, 14400 samples; only every fourth pixel counts.
  auto px = solid(320, 180, 0, 0, 0);
  // Samples fall on pixels 0, 4, 8 and so on, while the red ones sit at 1, 5, 9. Any red that was
  // read would land in bin 15 * 256.
  for (std::size_t p = 1; p < 320 * 180; p += 4) px[p * 4] = 255;  // never sampled
  auto h = rgb_histogram(px);
  EXPECT_EQ(h[0], 1.0f);
  EXPECT_EQ(h[15 * 256], 0.0f);
  EXPECT_EQ(rgb_histogram({})[0], 0.0f);
}

TEST(DetectSceneChanges, BlackToWhiteAt75) {
  auto px = concat({solid(16, 16, 0, 0, 0), solid(16, 16, 255, 255, 255)});
  std::vector<double> times = {75.0, 75.4};
  auto cuts = detect_scene_changes(px, 16, 16, times, 0.42, 0.72, 1.2);
  ASSERT_EQ(cuts.size(), 1u);
  EXPECT_EQ(cuts[0].time, "1:15");
  // A cut carries the time of the later frame of its pair, the first one showing the new picture.
  EXPECT_EQ(cuts[0].seconds, 75.4);
  EXPECT_EQ(cuts[0].description, "Scene cut (hist=1.41, ssim=0.00)");
  // The distance, root 2, times one minus the similarity of about 0.0001.
  EXPECT_EQ(cuts[0].score, 1.4140721551575794);
  EXPECT_EQ(write_scene_cuts(cuts),
            R"j([{"time":"1:15","seconds":75.4,"description":"Scene cut (hist=1.41, ssim=0.00)",)j"
            R"j("score":1.4140721551575794}])j");
}

TEST(DetectSceneChanges, GapIsMeasuredFromTheLastReportedCut) {
  // Alternating colours: every pair is a candidate. Candidates at 1.0, 2.1, 2.3 s.
  auto b = solid(16, 16, 0, 0, 0);
  auto w = solid(16, 16, 255, 255, 255);
  auto px = concat({b, w, b, w});
  // The candidate at 2.1 is only 1.1 after the cut at 1.0 and is dropped. The one at 2.3 is 1.3
  // after that cut and passes, though it follows the dropped candidate by 0.2.
  std::vector<double> times = {0.0, 1.0, 2.1, 2.3};
  auto cuts = detect_scene_changes(px, 16, 16, times, 0.42, 0.72, 1.2);
  ASSERT_EQ(cuts.size(), 2u);
  EXPECT_EQ(cuts[0].seconds, 1.0);
  EXPECT_EQ(cuts[1].seconds, 2.3);
}

TEST(DetectSceneChanges, EdgesGiveNoCuts) {
  auto b = solid(16, 16, 0, 0, 0);
  auto w = solid(16, 16, 255, 255, 255);
  auto two = concat({b, w});
  std::vector<double> times = {0, 2};
  EXPECT_TRUE(detect_scene_changes(two, 0, 16, times, 0.42, 0.72, 1.2).empty()) << "zero width";
  EXPECT_TRUE(detect_scene_changes(b, 16, 16, std::vector<double>{0}, 0.42, 0.72, 1.2).empty()) << "one frame";
  // 2047 bytes hold only one whole frame of 1024, fewer than the two times given.
  EXPECT_TRUE(detect_scene_changes(std::span(two).first(two.size() - 1), 16, 16, times, 0.42, 0.72, 1.2).empty())
      << "too few bytes";
  EXPECT_TRUE(detect_scene_changes(concat({b, b}), 16, 16, times, 0.42, 0.72, 1.2).empty()) << "identical";
  // 8 x 7 pixels are 224 bytes, below the 256 that frame_ssim needs, so the similarity is 1
  // despite opposite colours.
  auto small = concat({solid(8, 7, 0, 0, 0), solid(8, 7, 255, 255, 255)});
  EXPECT_TRUE(detect_scene_changes(small, 8, 7, times, 0.42, 0.72, 1.2).empty()) << "8 x 7";
  // Times going backwards: a negative gap never passes a positive minimum.
  auto px = concat({b, w, b});
  EXPECT_EQ(detect_scene_changes(px, 16, 16, std::vector<double>{0, 5, 4}, 0.42, 0.72, 1.2).size(), 1u);
}

TEST(DetectSceneChanges, ThresholdsAreInclusive) {
  auto b = solid(16, 16, 0, 0, 0);
  auto w = solid(16, 16, 255, 255, 255);
  // The measured values themselves serve as thresholds; moving either by one representable double
  // to the stricter side must lose the cut.
  const double d = histogram_distance(rgb_histogram(b), rgb_histogram(w));
  const double s = frame_ssim(b, w);
  auto px = concat({b, w});
  std::vector<double> times = {0, 1};
  EXPECT_EQ(detect_scene_changes(px, 16, 16, times, d, s, 1.2).size(), 1u);
  EXPECT_TRUE(detect_scene_changes(px, 16, 16, times, std::nextafter(d, 2.0), s, 1.2).empty());
  EXPECT_TRUE(detect_scene_changes(px, 16, 16, times, d, std::nextafter(s, 0.0), 1.2).empty());
}

TEST(CutTimeText, Table) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Covers minutes past the hour, seconds cut off instead of rounded (59.99 stays 0:59), and
  // negative, NaN and huge times.
  const std::pair<double, const char*> cases[] = {
      {75.4, "1:15"}, {3725, "62:05"}, {59.99, "0:59"}, {600.5, "10:00"}, {-3, "0:00"}, {0, "0:00"},
      {nan, "0:00"},  {1e300, "4294967295:00"},
  };
  for (auto [t, want] : cases) EXPECT_EQ(cut_time_text(t), want) << t;
}

TEST(FrameReaders, FormsAndRefusals) {
  auto read = [](const char* text) {
    return json::read_text(text, [](json::Node n, json::Ctx c) { return read_cv_frame(n, c); });
  };
  // The unknown field is ignored, and the whole number 2 is accepted for the floating-point
  // seconds.
  auto f = read(R"({"rgba":[1,2,3,255],"width":1,"height":1,"seconds":2,"extra":true})");
  ASSERT_TRUE(f) << f.error();
  EXPECT_EQ(f->rgba, (std::vector<std::uint8_t>{1, 2, 3, 255}));
  EXPECT_EQ(f->seconds, 2.0);
  // The positional form has no names, so it must hold exactly four values; lengths 3 and 5 are
  // refused below.
  auto a = read(R"([[0,0,0,0],1,1,0.5])");
  ASSERT_TRUE(a) << a.error();
  EXPECT_EQ(a->seconds, 0.5);

  const std::pair<const char*, const char*> refused[] = {
      {R"({"rgba":[256],"width":1,"height":1,"seconds":0})", "invalid value: integer `256`, expected u8"},
      {R"({"rgba":[1.5],"width":1,"height":1,"seconds":0})", "invalid type: floating point `1.5`, expected u8"},
      {R"({"rgba":[],"width":1,"height":1})", "missing field `seconds`"},
      {R"({"rgba":[],"rgba":[],"width":1,"height":1,"seconds":0})", "duplicate field `rgba`"},
      {R"([[],1,1])", "invalid length 3"},
      {R"([[],1,1,0,5])", "invalid length 5"},
  };
  for (auto [text, want] : refused) {
    auto r = read(text);
    ASSERT_FALSE(r) << text;
    // Only part of the message is compared, which leaves room for other text around it.
    EXPECT_NE(r.error().find(want), std::string::npos) << text << " -> " << r.error();
  }
  auto s = json::read_text("[1, -2.5, 3e0]", [](json::Node n, json::Ctx c) { return read_sample_list(n, c); });
  ASSERT_TRUE(s);
  EXPECT_EQ(*s, (std::vector<float>{1.0f, -2.5f, 3.0f}));
}

}  // namespace
}  // namespace cv_analysis
