// deleteElements (plain removal, nothing moves up) and closeGap (a track's elements packed end
// to end from 0).

#include <algorithm>
#include <numeric>
#include <unordered_map>
#include <unordered_set>

#include "editor-commands/element_ops.h"
#include "editor-commands/handlers.h"
#include "editor-commands/ticks.h"

namespace editor_commands {

Outcome delete_elements(SceneTracks& tracks, const ep::DeleteElementsParams& p, HandlerContext&) {
  std::unordered_map<std::string_view, std::unordered_set<std::string_view>> by_track;
  for (const ElementRef& r : p.elements) by_track[r.trackId].insert(r.elementId);
  for_each_track(tracks, [&](Track& t) {
    auto it = by_track.find(t.id());
    if (it == by_track.end()) return;
    auto& elements = t.elements();
    std::erase_if(elements, [&](const TimelineElement& e) { return it->second.count(e.id()) > 0; });
  });
  // The answer always carries a selection, empty.
  return selecting({});
}

Outcome close_gap(SceneTracks& tracks, const ep::CloseGapParams& p, HandlerContext&) {
  const Track* track = find_track(tracks, p.trackId);
  if (!track) return edit_error(track_not_found(p.trackId));
  const auto& elements = track->elements();
  std::vector<std::size_t> order(elements.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return elements[a].startTime() < elements[b].startTime();
  });
  // New start per element id; with a repeated id the later one in start order wins, as when
  // the starts are given id by id in that order.
  std::unordered_map<std::string, std::int64_t> start_of;
  std::int64_t position = 0;
  for (std::size_t i : order) {
    start_of.insert_or_assign(elements[i].id(), position);
    position = sat_add(position, elements[i].duration());
  }
  for_each_track(tracks, [&](Track& t) {
    if (t.id() != p.trackId) return;
    for (TimelineElement& e : t.elements()) {
      auto it = start_of.find(e.id());
      if (it != start_of.end()) e.startTime() = it->second;
    }
  });
  return nothing_reported();
}

}  // namespace editor_commands
