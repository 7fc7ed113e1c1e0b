#include <cmath>

#include <gtest/gtest.h>

#include "audio-decode/waveform.h"
#include "media_test_support.h"
#include "wav_writer.h"

using namespace audio_decode;
using namespace media_test;

TEST(Waveform, BucketsAndChunks) {
  // n = 2 over 4 buckets: they hold 0, 1, 0 and 1 samples.
  std::vector<float> two = {-0.5f, 0.25f};
  auto w = compute_waveform(two, 2, 48000, 4);
  EXPECT_EQ(w.peaks, (std::vector<float>{0.0f, 0.5f, 0.0f, 0.25f}));
  EXPECT_EQ(w.bucket_count, 4u);
  EXPECT_EQ(w.sample_count, 2u);
  // 0 buckets count as one; n counts from the start.
  w = compute_waveform(std::vector<float>{0.5f, 1.0f}, 1, 48000, 0);
  EXPECT_EQ(w.peaks, std::vector<float>{0.5f});
  EXPECT_EQ(w.bucket_count, 1u);
  // At 48 kHz a 2400-sample bucket is cut into 960, 960 and 480 samples; the short last chunk
  // is the loudest here.
  std::vector<float> s(2400, 0.25f);
  for (std::size_t i = 1920; i < 2400; ++i) s[i] = 0.5f;
  EXPECT_EQ(compute_waveform(s, s.size(), 48000, 1).peaks[0], 0.5f);
  // A chunk straddling loud and quiet parts averages them: 960 samples of which 480 are loud.
  std::vector<float> half(960, 0.0f);
  for (std::size_t i = 480; i < 960; ++i) half[i] = 1.0f;
  EXPECT_FLOAT_EQ(bucket_peak_rms(half, 0, 960, 960), std::sqrt(0.5f));
  EXPECT_FLOAT_EQ(bucket_peak_rms(half, 0, 960, 480), 1.0f);
  EXPECT_EQ(bucket_peak_rms(half, 5, 5, 480), 0.0f);
  // A rate below 50 Hz still gives chunks of one sample.
  EXPECT_EQ(compute_waveform(std::vector<float>{0.5f, -1.0f}, 2, 10, 1).peaks[0], 1.0f);
}

TEST(Waveform, SumsInSampleOrderInSinglePrecision) {
  // 1 + 2^-24 * k one at a time stays 1 in f32; a pairwise or double sum would not.
  std::vector<float> s(1000, 0.0f);
  s[0] = 1.0f;
  for (std::size_t i = 1; i < s.size(); ++i) s[i] = 0.000244140625f;  // 2^-12, squared 2^-24
  float want = std::sqrt(1.0f / 1000.0f);
  EXPECT_EQ(bucket_peak_rms(s, 0, s.size(), s.size()), want);
}

TEST(Multicam, LagArithmetic) {
  struct Case {
    double seconds;
    std::int64_t steps;
  } cases[] = {{5.0, 100}, {0.0, 1}, {0.02, 1}, {0.1, 2}, {1.0, 20}, {-3, 1}, {1e12, 2147483647}, {NAN, 1}};
  for (const auto& c : cases) EXPECT_EQ(lag_steps(c.seconds), c.steps) << c.seconds;
  // Identical envelopes match at lag 0; a silent pair scores 0 everywhere and keeps the first
  // lag examined.
  std::vector<float> ref = {0, 1, 0, 0, 2, 0, 1, 0};
  EXPECT_EQ(best_lag(ref, ref, 3), 0);
  std::vector<float> later = {0, 0, 0, 1, 0, 0, 2, 0, 1};
  EXPECT_EQ(best_lag(ref, later, 3), 2);
  EXPECT_EQ(best_lag(later, ref, 3), -2);
  EXPECT_LE(std::abs(best_lag(later, ref, 1)), 1);  // never beyond the limit
  std::vector<float> quiet(10, 0.0f);
  EXPECT_EQ(best_lag(quiet, quiet, 100), -9);  // the first lag with a pair
  EXPECT_EQ(best_lag(quiet, quiet, 4), -4);
  // An empty list has an empty envelope; r = 0 gives one value.
  EXPECT_TRUE(multicam_envelope({}, 48000).empty());
  EXPECT_EQ(multicam_envelope(std::vector<float>{0.5f, 0.5f}, 0).size(), 1u);
  EXPECT_EQ(multicam_envelope(std::vector<float>(48000 * 40, 0.1f), 48000).size(), 600u);
}

namespace {
// A tone whose loudness changes every 100 ms in a fixed pseudo-random pattern; `shift` seconds
// of silence before it (negative: its first -shift seconds cut off).
std::string patterned(int rate, double seconds, double shift) {
  std::vector<std::int16_t> out;
  auto total = static_cast<std::size_t>(seconds * rate);
  for (std::size_t i = 0; i < total; ++i) {
    double t = static_cast<double>(i) / rate - shift;
    double v = 0;
    if (t >= 0) {
      std::uint32_t seg = static_cast<std::uint32_t>(t * 10);
      std::uint32_t h = seg * 2654435761u;
      double amp = ((h >> 16) & 0xff) / 255.0;
      v = amp * std::sin(2 * M_PI * 440 * t) * 20000;
    }
    out.push_back(static_cast<std::int16_t>(v));
  }
  return pcm16(1, rate, out);
}
}  // namespace

TEST(Multicam, OffsetsOfRecordings) {
  ScratchDir dir;
  auto file = [&](const std::string& name, const std::string& bytes) {
    write_file(dir / name, bytes);
    return (dir / name).string();
  };
  std::string ref = file("ref.wav", patterned(8000, 8, 0));
  std::string later = file("later.wav", patterned(8000, 8, 1.0));
  std::string earlier = file("earlier.wav", patterned(8000, 8, -1.0));
  std::string other_rate = file("ref48.wav", patterned(9600, 8, 0));
  std::string silent = file("silent.wav", pcm16(1, 8000, std::vector<std::int16_t>(8000 * 6, 0)));
  std::string empty = file("empty.wav", pcm16(1, 8000, {}));

  auto r = compute_multicam_offsets({ref, later, earlier, other_rate, empty}, 5.0);
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->size(), 5u);
  EXPECT_EQ((*r)[0], 0.0);
  EXPECT_NEAR((*r)[1], 1.0, 1e-9);
  EXPECT_NEAR((*r)[2], -1.0, 1e-9);
  EXPECT_NEAR((*r)[3], 0.0, 1e-9);
  EXPECT_EQ((*r)[4], 0.0);
  // Limited to +-1 step (0.05 s), the one-second shift is reported within the limit.
  r = compute_multicam_offsets({ref, later}, 0.0);
  ASSERT_TRUE(r);
  EXPECT_LE(std::fabs((*r)[1]), 0.05 + 1e-12);
  r = compute_multicam_offsets({silent, silent}, 5.0);
  ASSERT_TRUE(r);
  EXPECT_NEAR((*r)[1], -5.0, 1e-9);

  EXPECT_EQ(*compute_multicam_offsets({}, 5.0), std::vector<double>{});
  EXPECT_EQ(*compute_multicam_offsets({"/nonexistent.wav"}, 5.0), std::vector<double>{0.0});
  r = compute_multicam_offsets({ref, "/nonexistent.wav"}, 5.0);
  ASSERT_FALSE(r);
  EXPECT_TRUE(starts_with(r.error(), "open /nonexistent.wav: ")) << r.error();
}
