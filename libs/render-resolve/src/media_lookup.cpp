/*
 * Looks up the file path and the recorded timing of a media id, with times in ticks of one
 * microsecond. A length or frame rate that is not finite and positive leaves its clock field at
 * the default.
 */
#include "render-resolve/media_lookup.h"

#include <algorithm>
#include <cmath>

#include "retime/retime.h"

namespace render_resolve {

// 25 fps gives 40000 ticks per frame. The minimum of 1 keeps an extreme rate from rounding to a
// frame of no length.
MediaClock media_clock(double seconds, double fps) {
  MediaClock c;
  if (std::isfinite(seconds) && seconds > 0) c.duration = retime::round_ticks(seconds * 1000000.0);
  if (std::isfinite(fps) && fps > 0) c.frame_ticks = std::max<Ticks>(retime::round_ticks(1000000.0 / fps), 1);
  return c;
}

std::optional<std::string> find_media_asset(std::string_view media_id,
                                            std::span<const project_model::MediaAsset> assets,
                                            const MediaPaths& media_paths) {
  if (!media_paths.empty())
    if (auto it = media_paths.find(media_id); it != media_paths.end()) return it->second;
  // An entry without a path is passed over, so a later one with the same id can still answer.
  for (const auto& a : assets)
    if (a.id == media_id && a.localPath) return *a.localPath;
  return std::nullopt;
}

std::optional<MediaClock> recorded_media_clock(std::string_view media_id,
                                               std::span<const project_model::MediaAsset> assets) {
  for (const auto& a : assets) {
    if (a.id != media_id) continue;
    // Only the first entry of the id counts, with or without a timing.
    if (!a.duration || !(*a.duration > 0)) return std::nullopt;
    return media_clock(*a.duration, a.fps.value_or(0));
  }
  return std::nullopt;
}

}  // namespace render_resolve
