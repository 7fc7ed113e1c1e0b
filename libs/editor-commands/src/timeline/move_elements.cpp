// moveElements: carries out a move already planned by the interface or the assistant. It may
// first create tracks, then takes each named element off its source track and appends it to its
// target track at its new start. No placement is resolved and no overlap checked; either every
// move is valid and all take effect together, or nothing changes.

#include "editor-commands/move_elements.h"

#include <algorithm>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "editor-commands/element_ops.h"
#include "editor-commands/handlers.h"
#include "editor-commands/insert.h"
#include "editor-commands/track_ops.h"

namespace editor_commands {

void set_element_start(TimelineElement& e, std::int64_t start) { e.startTime() = start; }

namespace {

bool track_id_taken(const SceneTracks& tracks, const std::string& id) {
  bool taken = false;
  for_each_track(tracks, [&](const Track& t) { taken = taken || t.id() == id; });
  return taken;
}

}  // namespace

Outcome move_elements(SceneTracks& tracks, const ep::MoveElementsParams& p, HandlerContext&) {
  if (p.moves.empty()) return nothing_reported();

  // Track creation, in index order (stable), each index read against the tracks as they stand
  // after the creations before it. A new track's id must be new: a second track with an
  // existing id would make the moves below check one track and fill another.
  SceneTracks working = tracks;
  std::vector<const ep::PlannedTrackCreation*> creations;
  creations.reserve(p.createTracks.size());
  for (const auto& c : p.createTracks) creations.push_back(&c);
  std::stable_sort(creations.begin(), creations.end(),
                   [](const auto* a, const auto* b) { return a->index < b->index; });
  for (const ep::PlannedTrackCreation* c : creations) {
    if (track_id_taken(working, c->id)) return edit_error("track already exists: " + c->id);
    insert_track(working, c->index, new_track(c->id, c->type));
  }

  // Validation and collection. The source is looked up among the tracks as they were (a track
  // created above cannot be a source), the target in the working copy. The working copy's lists
  // no longer change, so the target pointers stay valid.
  struct Pending {
    TimelineElement element;
    std::size_t last_move = 0;  // the move that delivers it
  };
  std::unordered_map<std::string, Pending> pending;
  std::vector<Track*> targets(p.moves.size(), nullptr);
  for (std::size_t i = 0; i < p.moves.size(); ++i) {
    const ep::PlannedElementMove& m = p.moves[i];
    const TimelineElement* source = nullptr;
    if (const Track* st = find_track(tracks, m.sourceTrackId)) {
      for (const TimelineElement& e : st->elements()) {
        if (e.id() == m.elementId) {
          source = &e;
          break;
        }
      }
    }
    if (!source) return edit_error("source track or element not found");
    Track* target = find_track(working, m.targetTrackId);
    if (!target) return edit_error("target track not found");
    if (target->type() != required_track_type(source->type())) {
      return edit_error(std::string(element_kind_name(source->type())) +
                        " elements cannot be placed on " +
                        std::string(track_kind_name(target->type())) + " tracks");
    }
    targets[i] = target;
    TimelineElement moved = *source;
    set_element_start(moved, m.newStartTime);  // kept as given, negative included
    // A later move of the same element replaces the earlier one: each element arrives once.
    pending.insert_or_assign(m.elementId, Pending{std::move(moved), i});
  }

  // Incoming elements per target track, in move order; an element named by several moves
  // arrives once, with its last move, on exactly the track that move was checked against.
  std::unordered_map<const Track*, std::vector<TimelineElement>> incoming;
  for (std::size_t i = 0; i < p.moves.size(); ++i) {
    auto it = pending.find(p.moves[i].elementId);
    if (it->second.last_move != i) continue;
    incoming[targets[i]].push_back(std::move(it->second.element));
  }

  // Rebuild: the moved ids leave every track; each target gets its incoming elements appended
  // (not re-sorted by start).
  for_each_track(working, [&](Track& t) {
    auto& elements = t.elements();
    std::erase_if(elements, [&](const TimelineElement& e) { return pending.count(e.id()) != 0; });
    auto in = incoming.find(&t);
    if (in == incoming.end()) return;
    for (TimelineElement& e : in->second) elements.push_back(std::move(e));
  });

  tracks = std::move(working);
  std::vector<ElementRef> selected;
  selected.reserve(p.moves.size());
  for (const auto& m : p.moves) selected.push_back(ElementRef{m.targetTrackId, m.elementId});
  return selecting(std::move(selected));
}

}  // namespace editor_commands
