#pragma once
// What a clip plays over its whole timeline duration as straight pieces of source, for drawing
// the stretch of a file a clip shows (its sound's outline): read off source_time_at, so that
// what is drawn follows the one time model, curves, ramps, reversal, freezing and looping
// included.

#include <cstdint>
#include <vector>

#include "retime/source_time.h"

namespace retime {

struct SourcePiece {
  std::int64_t local_from = 0, local_to = 0;    // element-local ticks, local_from < local_to
  std::int64_t source_from = 0, source_to = 0;  // the source at local_from, and reached at local_to
  friend bool operator==(const SourcePiece&, const SourcePiece&) = default;
};

inline constexpr int kMaxSourceSteps = 4096;
inline constexpr std::size_t kMaxSourcePieces = 8192;

// source_time_at read at `steps` even steps over [0, duration) (1 to kMaxSourceSteps, none
// shorter than two ticks). A step over which the source stands still (a frozen or a held frame) plays
// nothing and is left out; a step over which the source jumps (a loop starting again) or stops
// is halved until each half moves as the clip plays or stands still, the single ticks where it
// jumps or stops left out. Neighbouring steps on one straight line are one piece; a reversed
// clip's pieces run downwards. At most kMaxSourcePieces pieces.
std::vector<SourcePiece> source_pieces(const ClipTime& clip, int steps);

}  // namespace retime
