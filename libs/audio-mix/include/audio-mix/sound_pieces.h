#pragma once
// An element's sound as stretches of constant speed, read off the one source-time function.

#include <cstdint>
#include <vector>

#include "audio-mix/mix_plan.h"
#include "retime/source_time.h"

namespace audio_mix {

// How finely the clip's time is walked, in ticks (10 ms).
inline constexpr std::int64_t kPieceStep = 10'000;

// The pieces of a clip that starts at `start` on the timeline. A stretch where the clip shows
// nothing, or holds one source moment (frozen, or past the media's end), is silent and has no
// piece. A new piece starts where the source jumps (a loop's wrap), where the speed has moved
// off the one the piece began with by more than a half per cent (once the piece lasts a
// quarter second), and where a backward piece reaches kMaxReversedSpan. A piece's rate is its
// mean speed, so it plays exactly the source stretch between its ends.
std::vector<MixPiece> sound_pieces(const retime::ClipTime& clip, std::int64_t start);

}  // namespace audio_mix
