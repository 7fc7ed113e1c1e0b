#include "frame-render/media_timing.h"

#include <algorithm>
#include <map>
#include <utility>

#include "base/guarded.h"
#include "video-decode/animation_times.h"
#include "video-decode/frames.h"

namespace frame_render {
namespace {

constexpr std::size_t kMaxProbed = 1024;

using ProbeTable = std::map<std::pair<std::string, std::uint64_t>, MediaTiming>;

// Never destroyed, as the other process-wide tables of frame rendering.
base::Guarded<ProbeTable>& probe_table() {
  static auto* table = new base::Guarded<ProbeTable>;
  return *table;
}

}  // namespace

std::optional<MediaTiming> animation_timing(const std::string& path) {
  auto times = video_decode::animation_times(path);
  if (!times || times->starts.empty()) return std::nullopt;
  // Its rate may be any guess (100000 a second for two frames of an APNG): never asked.
  MediaTiming t;
  t.duration = times->length;
  t.frame_ticks = std::max<std::int64_t>(times->length - times->starts.back(), 1);
  return t;
}

std::optional<MediaTiming> known_media_timing(const std::string& path, std::uint64_t fingerprint) {
  auto table = probe_table().lock();
  if (table.poisoned()) return std::nullopt;
  if (auto it = table->find(std::make_pair(path, fingerprint)); it != table->end()) return it->second;
  return std::nullopt;
}

MediaTiming probed_media_timing(const std::string& path, std::uint64_t fingerprint) {
  auto key = std::make_pair(path, fingerprint);
  {
    auto table = probe_table().lock();
    if (!table.poisoned())
      if (auto it = table->find(key); it != table->end()) return it->second;
  }
  // An unreadable file has no timing; the decoder reports its own error when asked for a frame.
  // The decoder's own probe cache answers, so that a file is probed once for its timing and its
  // frames: each probe is a whole ffprobe process, which the first frame of an export waits for.
  MediaTiming t;
  if (auto own = animation_timing(path)) {
    t = *own;
  } else if (auto info = video_decode::open_video_source(path)) {
    t = render_resolve::media_clock(info->duration, info->fps);
  }
  auto table = probe_table().lock();
  if (table.poisoned()) return t;
  if (table->size() >= kMaxProbed) table->clear();
  table->emplace(std::move(key), t);
  return t;
}

}  // namespace frame_render
