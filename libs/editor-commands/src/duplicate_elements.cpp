// duplicateElements: copies of the named elements go onto one new track per source track, at
// the same times: non-audio copies at the top of the overlay list, audio copies at the top of
// the audio list. Never fails; references that match nothing are ignored.

#include <unordered_set>

#include "editor-commands/element_ops.h"
#include "editor-commands/handlers.h"
#include "editor-commands/track_ops.h"

namespace editor_commands {


Outcome duplicate_elements(SceneTracks& tracks, const ep::DuplicateElementsParams& p,
                           HandlerContext& ctx) {
  std::vector<std::string> sources;
  sources.reserve(tracks.overlay.size() + 1 + tracks.audio.size());
  for (const Track& t : tracks.overlay) sources.push_back(t.id());
  sources.push_back(tracks.main.id());
  for (const Track& t : tracks.audio) sources.push_back(t.id());

  std::vector<ElementRef> created;
  for (const std::string& source : sources) {
    std::unordered_set<std::string_view> wanted;
    for (const ElementRef& r : p.elements) {
      if (r.trackId == source) wanted.insert(r.elementId);
    }
    if (wanted.empty()) continue;
    const Track* from = find_track(tracks, source);
    if (!from) continue;
    std::vector<TimelineElement> copies;
    for (const TimelineElement& e : from->elements()) {
      if (!wanted.count(e.id())) continue;
      TimelineElement copy = e;
      copy.id() = ctx.ids.new_id();
      copy.name() = e.name() + " (copy)";
      copies.push_back(std::move(copy));
    }
    if (copies.empty()) continue;
    const TrackType type = from->type();
    Track fresh = new_track(ctx.ids.new_id(), type);
    for (const TimelineElement& c : copies) created.push_back({fresh.id(), c.id()});
    fresh.elements() = std::move(copies);
    const std::uint64_t index = type == TrackType::Audio ? tracks.overlay.size() + 1 : 0;
    insert_track(tracks, index, std::move(fresh));  // `from` may dangle from here on
  }
  if (created.empty()) return nothing_reported();
  return selecting(std::move(created));
}

}  // namespace editor_commands
