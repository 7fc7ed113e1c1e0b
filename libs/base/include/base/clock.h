#pragma once
// The wall clock as whole units since the Unix epoch, for stamps in records and file names.
// A clock that reads before the epoch gives 0.

#include <cstdint>

namespace base {

std::uint64_t unix_seconds_now();
std::uint64_t unix_millis_now();
std::uint64_t unix_nanos_now();

}  // namespace base
