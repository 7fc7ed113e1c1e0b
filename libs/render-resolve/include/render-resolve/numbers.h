#pragma once
// Number conversions shared by the resolvers: saturating casts and tick sums.

#include <cmath>
#include <cstdint>
#include <limits>

namespace render_resolve {

using Ticks = std::int64_t;

// The nearest integer, halves away from zero, clamped to [0, 2^32 - 1]; NaN gives 0. A plain
// static_cast of an out-of-range float is undefined, so every such conversion comes here.
inline std::uint32_t saturating_u32_round(double x) {
  if (std::isnan(x)) return 0;
  double r = std::round(x);
  if (r <= 0) return 0;
  if (r >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(r);
}

// Clamped to [lo, hi] after ceil; NaN gives lo.
inline std::int32_t saturating_ceil_clamped(double x, std::int32_t lo, std::int32_t hi) {
  if (std::isnan(x)) return lo;
  double c = std::ceil(x);
  if (c <= lo) return lo;
  if (c >= hi) return hi;
  return static_cast<std::int32_t>(c);
}

inline Ticks saturating_add(Ticks a, Ticks b) {
  Ticks r;
  if (__builtin_add_overflow(a, b, &r))
    return b > 0 ? std::numeric_limits<Ticks>::max() : std::numeric_limits<Ticks>::min();
  return r;
}

inline Ticks saturating_sub(Ticks a, Ticks b) {
  Ticks r;
  if (__builtin_sub_overflow(a, b, &r))
    return b < 0 ? std::numeric_limits<Ticks>::max() : std::numeric_limits<Ticks>::min();
  return r;
}

}  // namespace render_resolve
