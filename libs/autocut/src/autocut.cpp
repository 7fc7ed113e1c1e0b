/*
 * Turns audio samples and sampled video frames into a sorted list of time ranges to cut. The mode
 * decides which detectors run; their ranges are pooled and then clamped, filtered and merged in
 * one last step. The picture part compares neighbouring frames and expects them in time order,
 * since a range runs from one frame's time to a later one's. Reading a mode from text is a
 * separate entry point. The functions keep no state between calls.
 */
#include "autocut/autocut.h"

#include <cmath>
#include <string>

#include "cv-analysis/scene_detection.h"

namespace autocut {
namespace {

// Decodes one UTF-8 code point at i (advancing i); an invalid byte counts as itself.
char32_t next_code_point(std::string_view s, std::size_t& i) {
  // The caller must pass i below s.size(), as this byte is read unchecked.
  const auto b = static_cast<unsigned char>(s[i]);
  // The top bits of the first byte give the length. For 0xC2 0xA0, 0xC2 >> 5 is 6, so two bytes
  // are read: (0x02 << 6) | 0x20 = 0xA0, the no-break space.
  int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
  // A sequence cut off by the end of the text counts as a single byte, which keeps the loop below
  // inside s.
  if (i + len > s.size()) len = 1;
  char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1f) : len == 3 ? (b & 0x0f) : (b & 0x07);
  for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3f);
  i += len;
  return cp;
}

// Unicode White_Space.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f ||
         c == 0x3000;
}

std::string_view trim(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    std::size_t i = begin;
    if (!is_white_space(next_code_point(s, i))) break;
    begin = i;
  }
  std::size_t end = begin;
  // Scans forward because UTF-8 is decoded from its first byte. end moves just past the last
  // character that is not white space, so inner spaces stay and blank text gives an empty view.
  for (std::size_t i = begin; i < s.size();) {
    if (!is_white_space(next_code_point(s, i))) end = i;
  }
  return s.substr(begin, end - begin);
}

}  // namespace

std::optional<AutocutMode> parse_autocut_mode(std::string_view text) {
  std::string t(trim(text));
  if (t.empty()) return std::nullopt;
  for (char& ch : t)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  if (t == "silence") return AutocutMode::Silence;
  if (t == "speechpauses" || t == "speech_pauses" || t == "speech-pauses") return AutocutMode::SpeechPauses;
  if (t == "vision") return AutocutMode::Vision;
  if (t == "combined") return AutocutMode::Combined;
  if (t == "multimodal") return AutocutMode::Multimodal;
  return std::nullopt;
}

std::vector<TimeRange> smart_autocut(std::span<const float> samples, double sample_rate, AutocutMode mode,
                                     const std::optional<std::vector<VisionFrame>>& frames,
                                     const VisionCutParams& params, double duration) {
  using audio_analysis::SilenceParams;
  std::vector<TimeRange> ranges;
  switch (mode) {
    case AutocutMode::SpeechPauses:
      ranges = audio_analysis::detect_silence(samples, sample_rate, SilenceParams::speech_pauses(), duration);
      break;
    case AutocutMode::Silence:
      ranges = audio_analysis::detect_silence(samples, sample_rate, SilenceParams::defaults(), duration);
      break;
    // Silence ranges come first, then the fall-through adds the picture ranges. Without frames
    // this mode yields the silence alone.
    case AutocutMode::Combined:
      ranges = audio_analysis::detect_silence(samples, sample_rate, SilenceParams::defaults(), duration);
      [[fallthrough]];
    case AutocutMode::Vision:
    case AutocutMode::Multimodal:
      if (frames && !frames->empty()) {
        auto v = vision_cut_ranges(*frames, params, duration);
        ranges.insert(ranges.end(), v.begin(), v.end());
      }
      break;
  }
  return merge_cut_ranges(std::move(ranges), duration);
}

std::vector<TimeRange> vision_cut_ranges(const std::vector<VisionFrame>& frames, const VisionCutParams& params,
                                         double duration) {
  // Written as a negation so that a NaN duration is refused as well as zero and negative ones.
  if (frames.empty() || !(duration > 0)) return {};
  // The cast comes first so that the product is formed in size_t and not in 32 bits.
  const std::size_t size = static_cast<std::size_t>(params.width) * params.height * 4;
  bool pixel_path = params.width != 0 && params.height != 0;
  for (const auto& f : frames)
    if (!f.rgba || f.rgba->size() != size) pixel_path = false;

  std::vector<TimeRange> out;
  if (!pixel_path) {
    for (const auto& f : frames) {
      // With the default margins a frame at 10 s marks 9.5 to 11.5, and one at 0.2 s marks 0 to
      // 1.7.
      const TimeRange r{std::fmax(f.seconds - params.markBeforeSeconds, 0.0),
                        std::fmin(f.seconds + params.markAfterSeconds, duration)};
      if (r.end > r.start + 0.1) out.push_back(r);
    }
    return out;
  }
  if (frames.size() < 2) return {};
  bool open = false;
  double start = 0;
  for (std::size_t k = 1; k < frames.size(); ++k) {
    const auto& a = frames[k - 1];
    const auto& b = frames[k];
    // Histograms are made per pair and dropped with it: memory stays at one pair's worth.
    const double distance =
        cv_analysis::histogram_distance(cv_analysis::rgb_histogram(*a.rgba), cv_analysis::rgb_histogram(*b.rgba));
    const double ssim = cv_analysis::frame_ssim(*a.rgba, *b.rgba);
    // Either measure alone is enough to call two frames alike; a change needs both to miss their
    // thresholds.
    const bool alike = distance < params.histogramDistanceThreshold || ssim > params.ssimThreshold;
    if (alike) {
      if (!open) {
        open = true;
        start = a.seconds;
      }
    } else if (open) {
      // The stretch ends at a, the last frame that still matched. With frames each second, alike
      // up to 3 s and different at 4 s, it is 0 to 3, which passes the default 2.5.
      if (a.seconds - start >= params.minStaticSeconds) out.push_back({start, a.seconds});
      open = false;
    }
  }
  // A picture that stays still to the last frame never meets a change, so its stretch is closed
  // here.
  if (open) {
    const double end = std::fmin(frames.back().seconds, duration);
    if (end - start >= params.minStaticSeconds) out.push_back({start, end});
  }
  return out;
}

std::vector<TimeRange> merge_cut_ranges(std::vector<TimeRange> ranges, double duration) {
  if (!(duration > 0) || ranges.empty()) return {};
  std::vector<TimeRange> kept;
  kept.reserve(ranges.size());
  for (auto r : ranges) {
    // fmax and fmin return the other operand when one is NaN, which is how the bounds replace it.
    r.start = std::fmax(r.start, 0.0);
    r.end = std::fmin(r.end, duration);
    // This also drops reversed ranges and those that lie wholly outside the clip.
    if (r.end > r.start + 0.1) kept.push_back(r);
  }
  return audio_analysis::merge_ranges(std::move(kept), 0.2);
}

}  // namespace autocut
