#pragma once
// The loudness outline of a media file's sound, for drawing on timeline clips.

#include "desktop/dispatcher.h"

namespace desktop {

// Outlines finer than this many buckets in all are refused ("too many waveform buckets").
inline constexpr std::uint64_t kMaxWaveformBuckets = 200000;

// media_waveform(path, bucketsPerSecond) → {"bucketsPerSecond","durationTicks","peaks"}: the
// largest 20 ms loudness of each bucket, from the start of the file. The decoded sound comes
// through the audio preview's cache, so the clips of one file decode it once.
Answer media_waveform_command(CommandContext& c);

}  // namespace desktop
