#pragma once
// The bookmark grid: bookmarks are named by their time, rounded to the project's frame grid.

#include <cstdint>

namespace editor_commands {

// ⌊(m·1,000,000 + ⌊n/2⌋) / n⌋ ticks for a frame rate n/m; 0 when n or m is 0, and for rates
// above about 2,000,000 frames per second.
std::uint64_t bookmark_grid_step(std::uint32_t numerator, std::uint32_t denominator);

// The nearest grid point (half-way rounds up; negative times round like positive ones, so
// -20,000 at 30/1 is -33,333). Without a grid (step 0) the time is used as given.
std::int64_t snap_bookmark_time(std::int64_t time, std::uint32_t numerator,
                                std::uint32_t denominator);

}  // namespace editor_commands
