#pragma once
// Reading a timecode a person or the assistant wrote ("01:30", "1:02:03", "00:00:01:50") into a
// count at 120,000 per second. 120,000 is divisible by every common frame rate (24, 25, 30, 48,
// 50, 60 and the NTSC rates over 1001), so frames convert without rounding.

#include <cstdint>
#include <optional>
#include <string>

namespace timecode {

// Counts per second of a parse_timecode result.
inline constexpr std::int64_t kUnitsPerSecond = 120000;

enum class TimecodeFormat : std::uint8_t {
  MmSs = 0,      // MM:SS (minutes unbounded)
  HhMmSs = 1,    // HH:MM:SS
  HhMmSsCc = 2,  // HH:MM:SS:CC, hundredths of a second; used when no format is given
  HhMmSsFf = 3,  // HH:MM:SS:FF, frames at the given frame rate
};

struct FrameRate {
  std::uint32_t numerator = 0;
  std::uint32_t denominator = 0;
};

// The count at 120,000 per second, or nothing when the text does not have the format's layout,
// a part is out of its range, or (frames) the rate is missing or a frame is not a whole number
// of units. Leading and trailing Unicode white space is ignored; each part is an unsigned 32-bit
// decimal number with an optional leading "+".
std::optional<std::int64_t> parse_timecode(std::string text,
                                           std::optional<FrameRate> frame_rate = std::nullopt,
                                           std::optional<TimecodeFormat> format = std::nullopt);

}  // namespace timecode
