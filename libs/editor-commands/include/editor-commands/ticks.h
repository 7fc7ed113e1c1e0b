#pragma once
// Tick arithmetic that never overflows. Tick values come from the interface's document and can
// be anything a signed 64-bit integer holds, so sums and differences saturate at the limits
// instead of wrapping (which would be undefined behaviour and a wrong edit reported as done).

#include <cmath>
#include <cstdint>
#include <limits>

namespace editor_commands {

inline constexpr std::int64_t kTickMax = std::numeric_limits<std::int64_t>::max();
inline constexpr std::int64_t kTickMin = std::numeric_limits<std::int64_t>::min();

inline std::int64_t sat_add(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? kTickMax : kTickMin;
  return r;
}

inline std::int64_t sat_sub(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  if (__builtin_sub_overflow(a, b, &r)) return b < 0 ? kTickMax : kTickMin;
  return r;
}

inline std::int64_t sat_mul(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  if (__builtin_mul_overflow(a, b, &r)) return (a < 0) != (b < 0) ? kTickMin : kTickMax;
  return r;
}

// A float to whole ticks: nearest, halves away from zero, saturating; NaN gives 0.
inline std::int64_t ticks_from_double(double x) {
  if (std::isnan(x)) return 0;
  double r = std::round(x);
  // 2^63 is exactly representable; anything at or above it saturates.
  if (r >= 9223372036854775808.0) return kTickMax;
  if (r < -9223372036854775808.0) return kTickMin;
  return static_cast<std::int64_t>(r);
}

}  // namespace editor_commands
