/*
 * Turns timecode text into a whole number of units, 120,000 to the second. The text is trimmed,
 * split at the colons into 32-bit parts, and only then matched against the chosen format, which
 * checks the number of parts and their ranges. A failure at any step answers an empty optional.
 * The formats with hours share one clock sum, to which hundredths or frames are added.
 */
#include "timecode/parse_timecode.h"

#include "base/text.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace timecode {
namespace {

// An unsigned 32-bit decimal: optional "+", then at least one ASCII digit.
std::optional<std::uint32_t> parse_part(std::string_view p) {
  // Only one sign is dropped: "++1" fails in the digit loop, and a lone "+" is empty by the next
  // test.
  if (!p.empty() && p.front() == '+') p.remove_prefix(1);
  if (p.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char ch : p) {
    if (ch < '0' || ch > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(ch - '0');
    // Testing after each digit keeps v below 2^32 before the next multiplication, so a long text
    // cannot wrap it, while leading zeros still pass.
    if (v > 0xffffffffull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(v);
}

std::int64_t clock_units(std::uint32_t hh, std::uint32_t mm, std::uint32_t ss) {
  // At most (2^32-1)*3600 + 3599 seconds, about 1.9e18 units: within i64.
  std::int64_t seconds = static_cast<std::int64_t>(hh) * 3600 + static_cast<std::int64_t>(mm) * 60 +
                         static_cast<std::int64_t>(ss);
  return seconds * kUnitsPerSecond;
}

}  // namespace

std::optional<std::int64_t> parse_timecode(std::string text, std::optional<FrameRate> frame_rate,
                                           std::optional<TimecodeFormat> format) {
  std::string_view body = base::trim_white_space(text);
  if (body.empty()) return std::nullopt;

  std::vector<std::uint32_t> parts;
  std::size_t start = 0;
  // The last part runs to the end of the text. "1::2" and "1:" yield an empty part, which
  // parse_part refuses.
  while (true) {
    std::size_t colon = body.find(':', start);
    auto part = parse_part(body.substr(
        start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
    if (!part) return std::nullopt;
    parts.push_back(*part);
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }

  switch (format.value_or(TimecodeFormat::HhMmSsCc)) {
    case TimecodeFormat::MmSs: {
      if (parts.size() != 2 || parts[1] > 59) return std::nullopt;
      return (static_cast<std::int64_t>(parts[0]) * 60 + parts[1]) * kUnitsPerSecond;
    }
    case TimecodeFormat::HhMmSs: {
      if (parts.size() != 3 || parts[1] > 59 || parts[2] > 59) return std::nullopt;
      return clock_units(parts[0], parts[1], parts[2]);
    }
    case TimecodeFormat::HhMmSsCc: {
      if (parts.size() != 4 || parts[1] > 59 || parts[2] > 59 || parts[3] > 99) return std::nullopt;
      return clock_units(parts[0], parts[1], parts[2]) +
             static_cast<std::int64_t>(parts[3]) * (kUnitsPerSecond / 100);
    }
    case TimecodeFormat::HhMmSsFf: {
      // Both zero tests must come before the divisions by m and n below.
      if (!frame_rate || frame_rate->numerator == 0 || frame_rate->denominator == 0)
        return std::nullopt;
      if (parts.size() != 4 || parts[1] > 59 || parts[2] > 59) return std::nullopt;
      const std::uint32_t n = frame_rate->numerator, m = frame_rate->denominator;
      // Frames per second rounded up, without the overflow of (n + m - 1) / m in 32 bits.
      const std::uint32_t frames_per_second = n / m + (n % m != 0 ? 1 : 0);
      // Frames count from 0: 30000/1001 gives 29 + 1 = 30, so 29 is the last one accepted.
      if (parts[3] >= frames_per_second) return std::nullopt;
      const std::uint64_t scaled = static_cast<std::uint64_t>(m) * kUnitsPerSecond;
      // A frame lasts m × 120,000 / n units, 4,004 at 30000/1001; a remainder, as at 7/1, is
      // refused and not rounded.
      if (scaled % n != 0) return std::nullopt;
      const std::uint64_t per_frame = scaled / n;
      std::int64_t frames = 0;
      if (per_frame > static_cast<std::uint64_t>(INT64_MAX) ||
          __builtin_mul_overflow(static_cast<std::int64_t>(parts[3]),
                                 static_cast<std::int64_t>(per_frame), &frames))
        return std::nullopt;
      std::int64_t total = 0;
      if (__builtin_add_overflow(frames, clock_units(parts[0], parts[1], parts[2]), &total))
        return std::nullopt;
      return total;
    }
  }
  return std::nullopt;
}

}  // namespace timecode
