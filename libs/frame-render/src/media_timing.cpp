#include "frame-render/media_timing.h"

#include <cmath>
#include <map>
#include <utility>

#include "base/guarded.h"
#include "media-decode/probe.h"
#include "retime/retime.h"

namespace frame_render {
namespace {

constexpr std::size_t kMaxProbed = 1024;

using ProbeTable = std::map<std::pair<std::string, std::uint64_t>, MediaTiming>;

// Never destroyed, as the other process-wide tables of frame rendering.
base::Guarded<ProbeTable>& probe_table() {
  static auto* table = new base::Guarded<ProbeTable>;
  return *table;
}

std::optional<double> number_member(const jsonio::Value& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_number()) return std::nullopt;
  const double v = it->get<double>();
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

}  // namespace

MediaTiming timing_of(double seconds, double fps) {
  MediaTiming t;
  if (std::isfinite(seconds) && seconds > 0) t.duration = retime::round_ticks(seconds * 1000000.0);
  if (std::isfinite(fps) && fps > 0) t.frame_ticks = std::max<std::int64_t>(retime::round_ticks(1000000.0 / fps), 1);
  return t;
}

std::optional<MediaTiming> asset_timing(const jsonio::Value& asset) {
  if (!asset.is_object()) return std::nullopt;
  const auto seconds = number_member(asset, "duration");
  if (!seconds || !(*seconds > 0)) return std::nullopt;
  return timing_of(*seconds, number_member(asset, "fps").value_or(0));
}

MediaTiming media_timing(std::string_view media_id, const jsonio::Value& project_json, const std::string& path,
                         std::uint64_t fingerprint) {
  if (project_json.is_object()) {
    auto assets = project_json.find("mediaAssets");
    if (assets != project_json.end() && assets->is_array())
      for (const auto& a : *assets) {
        if (!a.is_object()) continue;
        auto id = a.find("id");
        if (id == a.end() || !id->is_string() || id->get_ref<const std::string&>() != media_id) continue;
        if (auto t = asset_timing(a)) return *t;
        break;
      }
  }
  auto key = std::make_pair(path, fingerprint);
  {
    auto table = probe_table().lock();
    if (!table.poisoned())
      if (auto it = table->find(key); it != table->end()) return it->second;
  }
  // An unreadable file has no timing; the decoder reports its own error when asked for a frame.
  MediaTiming t;
  if (auto info = media_decode::probe_media(path)) t = timing_of(info->duration, info->fps);
  auto table = probe_table().lock();
  if (table.poisoned()) return t;
  if (table->size() >= kMaxProbed) table->clear();
  table->emplace(std::move(key), t);
  return t;
}

}  // namespace frame_render
