/*
 * Runs parse_timecode over a table of texts, rates and formats and compares each answer with an
 * exact unit count or with an empty optional. Accepted and refused inputs stand together, so each
 * limit can be seen from both sides, such as frame 29 and frame 30. A second test chains two calls
 * to show that a text refused as MM:SS can be read again as HH:MM:SS. The cases share no state, so
 * their order does not matter.
 */
#include "timecode/parse_timecode.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using timecode::FrameRate;
using timecode::parse_timecode;
using timecode::TimecodeFormat;
using F = TimecodeFormat;

struct Case {
  const char* text;
  // Handed on as it is; only the HhMmSsFf rows depend on it, and an empty one there must be
  // refused.
  std::optional<FrameRate> rate;
  // When empty, the parser falls back to HhMmSsCc.
  std::optional<TimecodeFormat> format;
  std::optional<std::int64_t> expected;
};

// A refusal is distinct from a count of 0, which the last row of the table expects.
constexpr std::optional<std::int64_t> none = std::nullopt;

TEST(ParseTimecode, Table) {
  // One frame is 5,000 units at 24/1 and 4,000 at 30/1, so "00:00:01:12" at 24/1 is 120,000 + 12 ×
  // 5,000 = 180,000.
  const FrameRate fps24{24, 1}, fps30{30, 1}, ntsc30{30000, 1001}, ntsc24{24000, 1001}, fps7{7, 1};
  const Case cases[] = {
      // Minutes and seconds; minutes unbounded only here.
      {"01:30", {}, F::MmSs, 10'800'000},
      {"90:00", {}, F::MmSs, 648'000'000},
      {"4294967295:59", {}, F::MmSs, (4294967295LL * 60 + 59) * 120000},
      {"1:60", {}, F::MmSs, none},
      {"1:02:03", {}, F::MmSs, none},
      {"+1:+2", {}, F::MmSs, 7'440'000},
      {"-1:02", {}, F::MmSs, none},
      {"1:-2", {}, F::MmSs, none},
      {"+:02", {}, F::MmSs, none},
      {"++1:02", {}, F::MmSs, none},
      {"  01:30\t\n", {}, F::MmSs, 10'800'000},
      {"\xe3\x80\x80"
       "01:30"
       "\xc2\xa0",
       {},
       F::MmSs,
       10'800'000},  // U+3000, U+00A0
      {"01: 30", {}, F::MmSs, none},
      {"1::2", {}, F::MmSs, none},
      {"1:", {}, F::MmSs, none},
      {"", {}, F::MmSs, none},
      {"   ", {}, F::MmSs, none},
      {"1:2x", {}, F::MmSs, none},
      {"1:\xef\xbc\x92", {}, F::MmSs, none},  // a full-width digit is no ASCII digit
      {"4294967296:00", {}, F::MmSs, none},   // above u32
      {"0004294967295:00", {}, F::MmSs, 4294967295LL * 60 * 120000},
      // Hours, minutes, seconds.
      {"1:02:03", {}, F::HhMmSs, 446'760'000},
      {"4294967295:59:59", {}, F::HhMmSs, (4294967295LL * 3600 + 3599) * 120000},
      {"1:60:00", {}, F::HhMmSs, none},
      {"1:00:60", {}, F::HhMmSs, none},
      {"01:30", {}, F::HhMmSs, none},
      // Hundredths: the format used when none is given.
      {"00:00:01:50", {}, {}, 180'000},
      {"00:00:01:50", {}, F::HhMmSsCc, 180'000},
      {"00:00:00:99", {}, {}, 118'800},
      {"00:00:00:100", {}, {}, none},
      {"1:2:3", {}, {}, none},
      {"00:60:00:00", {}, {}, none},
      // Frames.
      {"00:00:01:12", fps24, F::HhMmSsFf, 180'000},
      {"00:00:00:01", ntsc30, F::HhMmSsFf, 4'004},
      {"00:00:00:01", ntsc24, F::HhMmSsFf, 5'005},
      {"00:00:00:29", ntsc30, F::HhMmSsFf, 29 * 4'004},  // ceil(29.97) = 30 frames
      {"00:00:00:30", ntsc30, F::HhMmSsFf, none},
      {"00:00:00:01", fps7, F::HhMmSsFf, none},  // 120,000 / 7 is not whole
      {"00:00:00:29", fps30, F::HhMmSsFf, 116'000},
      {"00:00:00:30", fps30, F::HhMmSsFf, none},
      {"01:00:00:00", fps30, F::HhMmSsFf, 432'000'000},
      {"00:00:01:12", {}, F::HhMmSsFf, none},
      {"00:00:01:12", FrameRate{0, 1}, F::HhMmSsFf, none},
      {"00:00:01:12", FrameRate{24, 0}, F::HhMmSsFf, none},
      {"00:00:01", fps24, F::HhMmSsFf, none},
      // A frame rate near the 32-bit limit: ceil(n / m) must not wrap.
      {"00:00:00:00", FrameRate{4294967295u, 2}, F::HhMmSsFf, none},  // 240000/n not whole
      {"00:00:00:05", FrameRate{4294967295u, 4294967295u}, F::HhMmSsFf, none},  // 1 fps
      {"00:00:00:00", FrameRate{4294967295u, 4294967295u}, F::HhMmSsFf, 0},
  };
  for (const Case& c : cases) {
    // A mismatch is reported and the loop goes on to the next row. The message shows -1 for an
    // empty format because the enumerators start at 0.
    EXPECT_EQ(parse_timecode(c.text, c.rate, c.format), c.expected)
        << "text \"" << c.text << "\" format " << (c.format ? static_cast<int>(*c.format) : -1);
  }
}

// The assistant's road: MM:SS first, then HH:MM:SS; both read to seconds.
TEST(ParseTimecode, AssistantFallback) {
  // The order of the two reads cannot change an answer: MM:SS needs two parts and HH:MM:SS three,
  // so no text satisfies both.
  auto seconds = [](const std::string& t) -> std::optional<double> {
    auto v = parse_timecode(t, std::nullopt, F::MmSs);
    if (!v) v = parse_timecode(t, std::nullopt, F::HhMmSs);
    if (!v) return std::nullopt;
    // Converting before the division makes it a floating-point one. Both formats give whole
    // seconds, so the exact comparisons below hold: 15,000,000 / 120,000 = 125.
    return static_cast<double>(*v) / timecode::kUnitsPerSecond;
  };
  EXPECT_EQ(seconds("2:05"), 125.0);
  EXPECT_EQ(seconds("1:00:05"), 3605.0);
  // A single part fits neither format, so a bare number is not taken as seconds.
  EXPECT_EQ(seconds("5"), std::nullopt);
}

}  // namespace
