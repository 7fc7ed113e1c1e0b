/*
 * Finds cuts in a run of equally sized RGBA frames, with readers that take frames from JSON and a
 * writer that puts cuts back into it. Each neighbouring pair is measured twice: a coarse colour
 * histogram shows whether the palette changed, and a luma similarity over the whole frame shows
 * whether the picture did. A pair must pass both thresholds to become a candidate, and a minimum
 * gap then drops candidates that follow a reported cut too closely. The measuring functions keep
 * no state between calls.
 */
#include "cv-analysis/scene_detection.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "json/fields.h"

namespace cv_analysis {
using json::Ctx;
using json::Field;
using json::Node;
using P = json::Presence;

std::vector<std::uint8_t> read_byte_list(Node n, Ctx c) {
  if (n.kind() != json::Kind::Array) json::fail_type(n, c, "a sequence");
  const std::size_t count = n.size();
  std::vector<std::uint8_t> out(count);
  for (std::size_t i = 0; i < count; ++i) out[i] = json::read_u8(n[i], c);
  return out;
}

std::vector<float> read_sample_list(Node n, Ctx c) { return json::read_list(n, c, json::read_f32); }

namespace {
using F = CvFrameArgs;
// Array input is matched by position, so the order of these entries is part of the format:
// [[0,0,0,0],1,1,0.5] reads as rgba, width, height, seconds.
constexpr Field<F> kFrame[] = {
    {"rgba", P::Required, [](F& r, Node n, Ctx c) { r.rgba = read_byte_list(n, c); }},
    {"width", P::Required, json::fields::U32<&F::width>},
    {"height", P::Required, json::fields::U32<&F::height>},
    {"seconds", P::Required, json::fields::F64<&F::seconds>},
};
constexpr json::Record<F> kFrameRecord{"CvFrameArgs", kFrame};
}  // namespace

CvFrameArgs read_cv_frame(Node n, Ctx c) { return json::read_record(n, c, kFrameRecord); }

std::vector<CvFrameArgs> read_cv_frames(Node n, Ctx c) { return json::read_list(n, c, read_cv_frame); }

// Structural similarity with the whole frame as one window: the first pass takes the mean lumas,
// the second the variances and covariance around them. Alpha is ignored, and bytes past the
// shorter input are not read. Under 256 bytes (64 pixels) the frames count as identical, so such
// small frames cannot yield a cut at a threshold below 1.
double frame_ssim(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  const std::size_t len = std::min(a.size(), b.size());
  if (len < 256) return 1.0;
  const std::size_t n = len / 4;
  const double count = static_cast<double>(n);
  double sum_a = 0, sum_b = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t* p = a.data() + 4 * i;
    const std::uint8_t* q = b.data() + 4 * i;
    sum_a += luma(p[0], p[1], p[2]);
    sum_b += luma(q[0], q[1], q[2]);
  }
  const double mean_a = sum_a / count;
  const double mean_b = sum_b / count;
  double var_a = 0, var_b = 0, cov = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t* p = a.data() + 4 * i;
    const std::uint8_t* q = b.data() + 4 * i;
    const double da = luma(p[0], p[1], p[2]) - mean_a;
    const double db = luma(q[0], q[1], q[2]) - mean_b;
    var_a += da * da;
    var_b += db * db;
    cov += da * db;
  }
  var_a /= count;
  var_b /= count;
  cov /= count;
  // The constants keep the quotient defined when means and variances are zero: two black frames
  // give kC1 * kC2 over itself, which is 1.
  constexpr double kC1 = 6.5025;
  constexpr double kC2 = 58.5225;
  return ((2 * mean_a * mean_b + kC1) * (2 * cov + kC2)) /
         ((mean_a * mean_a + mean_b * mean_b + kC1) * (var_a + var_b + kC2));
}

std::vector<float> rgb_histogram(std::span<const std::uint8_t> rgba) {
  std::vector<float> bins(kHistogramBins, 0.0f);
  const std::size_t len = rgba.size();
  if (len == 0) return bins;
  // A multiple of 4 keeps each sample on a pixel's red byte. 230400 bytes give 230400 / 48000 = 4,
  // so every fourth pixel is read.
  const std::size_t step = 4 * std::max<std::size_t>(1, len / 48000);
  std::size_t samples = 0;
  // A length that is not a multiple of 4 can leave the last pixel incomplete; its absent channels
  // read as 0.
  auto at = [&](std::size_t i) -> unsigned { return i < len ? rgba[i] : 0u; };
  for (std::size_t pos = 0; pos < len; pos += step) {
    // The top four bits of each channel form the index: (200, 180, 40) gives 12 * 256 + 11 * 16 +
    // 2 = 3250, and white gives the highest, 4095.
    const unsigned bin = (at(pos) >> 4) * 256 + (at(pos + 1) >> 4) * 16 + (at(pos + 2) >> 4);
    bins[bin] += 1.0f;
    ++samples;
  }
  const float total = static_cast<float>(samples);
  // Shares instead of counts make frames of different sizes comparable and bound the distance
  // between two histograms by the square root of 2.
  for (float& v : bins) v /= total;
  return bins;
}

double histogram_distance(std::span<const float> a, std::span<const float> b) {
  const std::size_t n = std::min(a.size(), b.size());
  double sum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double d = static_cast<double>(a[i]) - static_cast<double>(b[i]);
    sum += d * d;
  }
  return std::sqrt(sum);
}

std::string cut_time_text(double t) {
  constexpr double kMax = 4294967295.0;
  // fmax/fmin rather than clamp: a NaN part becomes 0.
  auto part = [&](double v) { return static_cast<std::uint32_t>(std::fmin(std::fmax(v, 0.0), kMax)); };
  // Minutes do not roll over into hours: 3725 gives 62:05. Limiting comes before the cast because
  // converting an out-of-range double to an integer is undefined.
  const std::uint32_t minutes = part(std::floor(t / 60));
  const std::uint32_t secs = part(std::floor(std::fmod(t, 60)));
  char buf[32];
  std::snprintf(buf, sizeof buf, "%u:%02u", minutes, secs);
  return buf;
}

std::vector<SceneCut> detect_scene_changes(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                           std::uint32_t height, std::span<const double> times,
                                           double histogram_threshold, double ssim_threshold,
                                           double min_gap_seconds) {
  const std::size_t frames = times.size();
  if (width == 0 || height == 0 || frames < 2) return {};
  const std::size_t size = static_cast<std::size_t>(width) * height * 4;
  // Dividing the byte count avoids a frames * size product that could overflow. Surplus bytes
  // after the last frame are ignored.
  if (size != 0 && pixels.size() / size < frames) return {};
  auto frame = [&](std::size_t k) { return pixels.subspan(k * size, size); };

  std::vector<std::vector<float>> histograms;
  histograms.reserve(frames);
  for (std::size_t k = 0; k < frames; ++k) histograms.push_back(rgb_histogram(frame(k)));

  std::vector<SceneCut> cuts;
  bool reported = false;
  double last = 0;
  for (std::size_t k = 1; k < frames; ++k) {
    const double distance = histogram_distance(histograms[k - 1], histograms[k]);
    const double ssim = frame_ssim(frame(k - 1), frame(k));
    // Both limits are inclusive, and the negated form also skips the pair when a threshold is NaN.
    if (!(distance >= histogram_threshold && ssim <= ssim_threshold)) continue;
    const double t = times[k];
    // The gap runs from the last reported cut, not the last candidate, so a dropped candidate does
    // not delay the next one. The first cut has no gap to meet.
    if (reported && !(t - last >= min_gap_seconds)) continue;
    reported = true;
    last = t;
    char desc[96];
    std::snprintf(desc, sizeof desc, "Scene cut (hist=%.2f, ssim=%.2f)", distance, ssim);
    cuts.push_back({cut_time_text(t), t, desc, (1 - std::fmin(ssim, 1.0)) * distance});
  }
  return cuts;
}

std::string write_scene_cuts(const std::vector<SceneCut>& cuts) {
  std::string out;
  {
    // The inner block ends the writer's life before out is returned, so whatever its destructor
    // may still do happens first.
    json::Writer w(out);
    w.open_array();
    for (const auto& c : cuts) {
      w.open_object().key("time").str(c.time).key("seconds").f64(c.seconds);
      w.key("description").str(c.description).key("score").f64(c.score).close_object();
    }
    w.close_array();
  }
  return out;
}

}  // namespace cv_analysis
