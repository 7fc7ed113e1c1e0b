#pragma once
// How long a video file plays and how long one of its frames lasts: what the time model needs to
// wrap loops and to hold the last frame instead of asking the decoder beyond the end.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "jsonio/value.h"
#include "render-resolve/frame_layers.h"

namespace frame_render {

// Duration in ticks when known; frame_ticks 0 when the frame rate is unknown.
using MediaTiming = render_resolve::MediaClock;

// The timing a media asset entry records ("duration" in seconds, "fps"), when it has a usable
// duration.
std::optional<MediaTiming> asset_timing(const jsonio::Value& asset);
// Seconds and a frame rate as the prober gives them (0 for unknown).
MediaTiming timing_of(double seconds, double fps);

// The document's asset entry for the media when it records a timing, else the file probed once
// (per path and fingerprint, for the life of the process). Unknown when neither answers.
MediaTiming media_timing(std::string_view media_id, const jsonio::Value& project_json, const std::string& path,
                         std::uint64_t fingerprint);

}  // namespace frame_render
