/*
 * Reads the system clock and cuts the time down to whole units.
 */
#include "base/clock.h"

#include <chrono>

namespace base {
namespace {

template <class Unit>
std::uint64_t since_epoch() {
  auto n = std::chrono::duration_cast<Unit>(std::chrono::system_clock::now().time_since_epoch()).count();
  // The sign is checked before the cast, which would turn -1 into a huge number.
  return n < 0 ? 0 : static_cast<std::uint64_t>(n);
}

}  // namespace

std::uint64_t unix_seconds_now() { return since_epoch<std::chrono::seconds>(); }
std::uint64_t unix_millis_now() { return since_epoch<std::chrono::milliseconds>(); }
std::uint64_t unix_nanos_now() { return since_epoch<std::chrono::nanoseconds>(); }

}  // namespace base
