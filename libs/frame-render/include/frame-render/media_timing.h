#pragma once
// How long a video file plays and how long one of its frames lasts, when its asset entry does not
// say: what the time model needs to wrap loops and to hold the last frame instead of asking the
// decoder beyond the end.

#include <cstdint>
#include <optional>
#include <string>

#include "render-resolve/media_lookup.h"

namespace frame_render {

// Duration in ticks when known; frame_ticks 0 when the frame rate is unknown.
using MediaTiming = render_resolve::MediaClock;

// An animation's (a GIF's, an APNG's) timing by its own frames: it lasts until its last frame
// ends, and that frame, held at the end, starts where the file says. None for any other file.
std::optional<MediaTiming> animation_timing(const std::string& path);

// The file probed once (per path and fingerprint, for the life of the process); unknown when it
// cannot be read.
MediaTiming probed_media_timing(const std::string& path, std::uint64_t fingerprint);

// What probed_media_timing already knows of the file, without probing it.
std::optional<MediaTiming> known_media_timing(const std::string& path, std::uint64_t fingerprint);

}  // namespace frame_render
