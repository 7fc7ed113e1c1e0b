#pragma once
// Wide gaussian blurs run on a smaller copy of their input: a blur of a large sigma keeps no
// detail finer than a few pixels, so it is drawn at half or quarter size (an exact box
// reduction first, a bilinear enlargement after) for a quarter or a sixteenth of the fetches.
// Pure planning; run_effect_chain carries it out.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "compositor-records/records.h"

namespace effects {

// The smallest sigma (in full-size pixels) drawn at half and at quarter size.
inline constexpr float kHalfSizeSigma = 3.0f;
inline constexpr float kQuarterSizeSigma = 8.0f;

// A run of gaussian-blur passes drawn at 1/scale of the frame's size.
struct ReducedBlur {
  std::size_t begin = 0, end = 0;  // the passes [begin, end) of the chain
  std::uint32_t scale = 1;         // 2 or 4
  std::uint32_t width = 0, height = 0;  // the reduced size
  std::vector<compositor::EffectPass> passes;  // sigma and step in reduced pixels
};

// The runs of consecutive gaussian-blur passes of `passes` worth drawing reduced for a
// width x height frame. The reduction and the enlargement blur a little themselves; the
// reduced sigmas leave that out so that the whole run blurs as much as the passes ask. A run
// with a pass the planner cannot read (no sigma) is left as it is, for the chain to report.
std::vector<ReducedBlur> plan_reduced_blurs(const std::vector<compositor::EffectPass>& passes, std::uint32_t width,
                                            std::uint32_t height);

}  // namespace effects
