/*
 * Collects media assets from a JSON list leniently: whatever does not fit is skipped or left unset
 * instead of being reported as an error. The two member helpers turn a missing key and a value of
 * the wrong type into the same empty result.
 */
#include "project-model/media_assets.h"

#include <cmath>

namespace project_model {
namespace {

std::optional<std::string> text_member(Node entry, std::string_view key) {
  auto v = entry.find(key);
  if (!v || v->kind() != json::Kind::String) return std::nullopt;
  return std::string(v->s());
}

std::optional<double> number_member(Node entry, std::string_view key) {
  auto v = entry.find(key);
  if (!v || !v->is_number()) return std::nullopt;
  const double d = v->f();
  if (!std::isfinite(d)) return std::nullopt;
  return d;
}

}  // namespace

std::vector<MediaAsset> read_media_assets(Node n) {
  std::vector<MediaAsset> out;
  if (n.kind() != json::Kind::Array) return out;
  const std::size_t count = n.size();
  for (std::size_t i = 0; i < count; ++i) {
    const Node entry = n[i];
    if (entry.kind() != json::Kind::Object) continue;
    auto id = text_member(entry, "id");
    // The id is the one member an entry cannot do without. Entries that repeat an id are all kept,
    // in input order.
    if (!id) continue;
    MediaAsset a;
    a.id = std::move(*id);
    a.localPath = text_member(entry, "localPath");
    // Tells a missing key from one whose value is not a string: with a null localPath this is true
    // while localPath itself stays unset.
    a.localPathPresent = entry.find("localPath").has_value();
    a.local_path = text_member(entry, "local_path");
    a.url = text_member(entry, "url");
    a.duration = number_member(entry, "duration");
    a.fps = number_member(entry, "fps");
    out.push_back(std::move(a));
  }
  return out;
}

}  // namespace project_model
