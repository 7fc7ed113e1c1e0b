/*
 * Runs the autocut functions on small made-up inputs and compares the cut ranges with hand-worked
 * ones. Frames come from a pattern text through frames() and solid(), and params16() gives the
 * matching 16 by 16 size, so a case can upset one thing at a time: content, size, pixels or
 * duration. The table tests take mode texts, frame ranges and range merging one by one; the last
 * test feeds samples and frames to smart_autocut together, where the bounds of the result show
 * which pass made them.
 */
#include "autocut/autocut.h"

#include <gtest/gtest.h>

#include <limits>

namespace autocut {
namespace {

// Four bytes a pixel, all set to v, alpha included: 16 by 16 gives 1024 bytes. The cast comes
// first so that the product is not worked out in 32 bits.
std::vector<std::uint8_t> solid(std::uint32_t w, std::uint32_t h, std::uint8_t v) {
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4, v);
  return px;
}

// '=' a frame like the first, 'x' a changed one, 's' one of another size, '-' no pixels.
std::vector<VisionFrame> frames(const std::string& pattern, double step = 1.5) {
  // Frame i stands at i * step, so "===x" has its changed frame at 4.5 s. Any other character
  // leaves rgba unset, which is how '-' works.
  std::vector<VisionFrame> out;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    VisionFrame f;
    f.seconds = i * step;
    switch (pattern[i]) {
      case '=': f.rgba = solid(16, 16, 0); break;
      case 'x': f.rgba = solid(16, 16, 255); break;
      // 16 * 8 * 4 is 512 bytes, half of what params16() calls for.
      case 's': f.rgba = solid(16, 8, 0); break;
      default: break;
    }
    out.push_back(std::move(f));
  }
  return out;
}

VisionCutParams params16() {
  VisionCutParams p;
  p.width = 16;
  p.height = 16;
  return p;
}

TEST(ParseAutocutMode, Texts) {
  // White space is trimmed at the ends only, Unicode blanks included; inside the text "-", "_" or
  // nothing may part the two words, but a blank may not.
  const std::pair<const char*, std::optional<AutocutMode>> cases[] = {
      {" Speech-Pauses ", AutocutMode::SpeechPauses},
      {"speech_pauses", AutocutMode::SpeechPauses},
      {"SPEECHPAUSES", AutocutMode::SpeechPauses},
      {"\u00a0Vision\u3000", AutocutMode::Vision},
      {"\tcombined\n", AutocutMode::Combined},
      {"silence", AutocutMode::Silence},
      {"Multimodal", AutocutMode::Multimodal},
      {"speech pauses", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"cut", std::nullopt},
      {"S\u0130LENCE", std::nullopt},  // only ASCII letters are folded
  };
  // The quotes make blank and empty texts visible in a failure message.
  for (const auto& [text, want] : cases) EXPECT_EQ(parse_autocut_mode(text), want) << '"' << text << '"';
}

TEST(VisionCutRanges, Table) {
  struct C {
    const char* name;
    std::vector<VisionFrame> frames;
    VisionCutParams params;
    double duration;
    std::vector<TimeRange> want;
  };
  // Alike frames give one range from the first to the last of them, cut at the duration: six
  // frames end at 7.5 s, or at 6 s in a 6 s clip. On the mark path each frame gives its own range,
  // from 0.5 s before it to 1.5 s after it, so a frame at 3.0 s gives 2.5 to 4.5. These marks may
  // overlap and are expected unmerged.
  const C cases[] = {
      {"six alike frames, 9 s", frames("======"), params16(), 9, {{0, 7.5}}},
      {"six alike frames, 6 s", frames("======"), params16(), 6, {{0, 6}}},
      {"a change at 4.5 s closes at the earlier frame", frames("===x"), params16(), 9, {{0, 3.0}}},
      {"1.5 s of alike frames is too short", frames("==x"), params16(), 9, {}},
      {"one frame with pixels", frames("="), params16(), 9, {}},
      {"one frame without pixels at 3.0 s", {{std::nullopt, 3.0}}, params16(), 10, {{2.5, 4.5}}},
      {"another size sends all down the mark path", frames("=s="), params16(), 10, {{0, 1.5}, {1, 3}, {2.5, 4.5}}},
      {"zero size: marks", frames("=="), VisionCutParams{}, 10, {{0, 1.5}, {1, 3}}},
      {"a mark of 0.1 s at the end is dropped", {{std::nullopt, 10.0}}, params16(), 9.6, {}},
      {"no duration", frames("==="), params16(), 0, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(vision_cut_ranges(c.frames, c.params, c.duration), c.want) << c.name;
}

TEST(MergeCutRanges, Table) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct C {
    const char* name;
    std::vector<TimeRange> in;
    double duration;
    std::vector<TimeRange> want;
  };
  // A NaN start counts as 0 and a NaN end as the duration, so {5, NaN} in a 10 s clip becomes {5,
  // 10}. The results are expected in order of time even when the input is not.
  const C cases[] = {
      {"exactly 0.1 s is dropped", {{1, 1.1}}, 10, {}},
      {"0.2 s apart join", {{0, 1}, {1.2, 2}}, 10, {{0, 2}}},
      {"0.21 s apart stay", {{0, 1}, {1.21, 2}}, 10, {{0, 1}, {1.21, 2}}},
      {"clamped to the clip", {{-1, 2}, {8, 12}}, 10, {{0, 2}, {8, 10}}},
      {"NaN start and end", {{nan, 2}, {5, nan}}, 10, {{0, 2}, {5, 10}}},
      {"out of order", {{5, 6}, {0, 1}}, 10, {{0, 1}, {5, 6}}},
      {"no duration", {{0, 1}}, 0, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(merge_cut_ranges(c.in, c.duration), c.want) << c.name;
}

TEST(SmartAutocut, ModesPickTheirPasses) {
  // 8 s at 1024 Hz: loud, then silent from 1 s to 3 s, then loud.
  std::vector<float> samples(8 * 1024, 0.5f);
  std::fill(samples.begin() + 1024, samples.begin() + 3 * 1024, 0.0f);
  auto still = frames("======");  // 0 … 7.5 s
  auto p = params16();
  EXPECT_EQ(smart_autocut(samples, 1024, AutocutMode::Silence, still, p, 8), (std::vector<TimeRange>{{0.95, 2.05}}));
  // The same samples give a range 0.03 s wider at either end than Silence mode does.
  EXPECT_EQ(smart_autocut(samples, 1024, AutocutMode::SpeechPauses, still, p, 8),
            (std::vector<TimeRange>{{0.92, 2.08}}));
  // Vision without frames finds nothing, although the samples hold a silence: it does not fall
  // back to the audio.
  EXPECT_EQ(smart_autocut(samples, 1024, AutocutMode::Vision, std::nullopt, p, 8), std::vector<TimeRange>{});
  EXPECT_EQ(smart_autocut(samples, 1024, AutocutMode::Multimodal, still, p, 8), (std::vector<TimeRange>{{0, 7.5}}));
  // The alike frames stand at 1.5, 3 and 4.5 s. Their range overlaps the silent one from 0.95 to
  // 2.05, so the joined range starts with the audio and ends with the frames.
  EXPECT_EQ(smart_autocut(samples, 1024, AutocutMode::Combined, frames("x===x"), p, 8),
            (std::vector<TimeRange>{{0.95, 4.5}}));
  EXPECT_EQ(smart_autocut({}, 0, AutocutMode::Combined, std::nullopt, p, 8), std::vector<TimeRange>{});
}

}  // namespace
}  // namespace autocut
