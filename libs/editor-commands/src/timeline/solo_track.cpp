// soloTrack (every other track's elements muted, the soloed track's unmuted) and lockTrack (a
// lock symbol in front of the track's name; nothing else reads it).

#include "editor-commands/element_ops.h"
#include "editor-commands/handlers.h"
#include "editor-commands/name_tags.h"

namespace editor_commands {

namespace {
constexpr std::string_view kLockSymbol = "\xF0\x9F\x94\x92";   // U+1F512
constexpr std::string_view kLockPrefix = "\xF0\x9F\x94\x92 ";  // the symbol and one space

// The name without one lock prefix (the symbol with or without its space), trimmed.
std::string lock_base_name(std::string_view name) {
  if (name.starts_with(kLockPrefix)) {
    name.remove_prefix(kLockPrefix.size());
  } else if (name.starts_with(kLockSymbol)) {
    name.remove_prefix(kLockSymbol.size());
  }
  return std::string(trim_white_space(name));
}
}  // namespace

Outcome solo_track(SceneTracks& tracks, const ep::SoloTrackParams& p, HandlerContext&) {
  const Track* track = find_track(tracks, p.trackId);
  if (!track) return edit_error(track_not_found(p.trackId));
  if (track->elements().empty()) return edit_error("no elements on track " + p.trackId);
  for_each_track(tracks, [&](Track& t) {
    const bool soloed = t.id() == p.trackId;
    for (TimelineElement& e : t.elements()) set_element_muted(e, !soloed);
  });
  return nothing_reported();
}

Outcome lock_track(SceneTracks& tracks, const ep::LockTrackParams& p, HandlerContext&) {
  const Track* track = find_track(tracks, p.trackId);
  if (!track) return edit_error(track_not_found(p.trackId));
  std::string base = lock_base_name(track->name());
  std::string name = p.locked ? std::string(kLockPrefix) + base : base;
  for_each_track(tracks, [&](Track& t) {
    if (t.id() == p.trackId) t.name() = name;
  });
  return nothing_reported();
}

}  // namespace editor_commands
