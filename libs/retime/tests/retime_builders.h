#pragma once
// Retime records as the tests write them: a constant rate, a named curve, a ramp; and the time
// units the time-model tests count in.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "retime/retime.h"

namespace retime_test {

inline constexpr std::int64_t kSecond = 1000000;
inline constexpr std::int64_t kFrame = 40000;  // 25 frames per second

inline retime::Retime rate(double r) { return retime::Retime{r, std::nullopt, std::nullopt, std::nullopt}; }
inline retime::Retime curve(const char* name, double r = 1.0) {
  return retime::Retime{r, std::nullopt, std::string(name), std::nullopt};
}
inline retime::Retime ramp(std::vector<retime::RampPoint> points, double r = 1.0) {
  return retime::Retime{r, std::nullopt, std::nullopt, std::move(points)};
}

}  // namespace retime_test
