#pragma once
// Where a media item's file is and how long it plays: the interface's media path map first, then
// the project's own asset list; and a file's timing as the time model wants it.

#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "project-model/media_assets.h"
#include "render-resolve/numbers.h"

namespace render_resolve {

// Media identifier -> file path, as the interface sends it.
using MediaPaths = std::map<std::string, std::string, std::less<>>;

// What is known of a video file's timing (see retime::ClipTime).
struct MediaClock {
  std::optional<Ticks> duration;
  Ticks frame_ticks = 0;  // 0 when the frame rate is unknown
  friend bool operator==(const MediaClock&, const MediaClock&) = default;
};

// Seconds and a frame rate as a prober or an asset gives them; anything not positive and finite
// is unknown.
MediaClock media_clock(double seconds, double fps);

// The map's path when the map is not empty and holds the id, else the first asset with that id
// and a text "localPath". The identifier is only ever a lookup key, never part of a path.
std::optional<std::string> find_media_asset(std::string_view media_id,
                                            std::span<const project_model::MediaAsset> assets,
                                            const MediaPaths& media_paths);

// The timing the first asset with that id records: a "duration" in seconds above 0, with its
// "fps" when it has one. None when that asset records no usable duration.
std::optional<MediaClock> recorded_media_clock(std::string_view media_id,
                                               std::span<const project_model::MediaAsset> assets);

}  // namespace render_resolve
