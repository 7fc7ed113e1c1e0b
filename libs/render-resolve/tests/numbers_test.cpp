/*
 * Checks conversions and tick sums that clamp at the ends of their range instead of wrapping,
 * feeding each function values just inside, at and far past its limits, with NaN sent to the low
 * end.
 */
#include "render-resolve/numbers.h"

#include <gtest/gtest.h>

namespace render_resolve {
namespace {

// Halves round up, not to even: 2.5 gives 3. Negative input ends at 0.
TEST(Numbers, SaturatingRoundToU32) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double x;
    std::uint32_t want;
  } cases[] = {{0.4, 0},  {0.5, 1},         {1.5, 2},          {2.5, 3},   {-0.5, 0},
               {-7, 0},   {4294967295.4, 4294967295u}, {1e30, 4294967295u}, {inf, 4294967295u},
               {-inf, 0}, {std::nan(""), 0}};
  for (const auto& c : cases) EXPECT_EQ(saturating_u32_round(c.x), c.want) << c.x;
}

TEST(Numbers, SaturatingCeilClamped) {
  EXPECT_EQ(saturating_ceil_clamped(std::nan(""), 1, 8), 1);
  EXPECT_EQ(saturating_ceil_clamped(std::numeric_limits<double>::infinity(), 1, 8), 8);
  EXPECT_EQ(saturating_ceil_clamped(-1e300, 1, 8), 1);
  EXPECT_EQ(saturating_ceil_clamped(2.0001, 1, 8), 3);
  EXPECT_EQ(saturating_ceil_clamped(2.0, 1, 8), 2);
}

// Both signs are tried: max - 1 minus -5 would pass the maximum, so it stays there.
TEST(Numbers, TickSumsSaturate) {
  const Ticks max = std::numeric_limits<Ticks>::max(), min = std::numeric_limits<Ticks>::min();
  EXPECT_EQ(saturating_add(max - 1, 5), max);
  EXPECT_EQ(saturating_add(min + 1, -5), min);
  EXPECT_EQ(saturating_sub(min + 1, 5), min);
  EXPECT_EQ(saturating_sub(max - 1, -5), max);
  EXPECT_EQ(saturating_sub(10, 3), 7);
}

}  // namespace
}  // namespace render_resolve
