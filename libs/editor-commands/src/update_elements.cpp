// updateElements: independent patches of start, duration, parameters, transitions and media; a patch
// naming nothing is skipped.

#include "editor-commands/element_ops.h"
#include "editor-commands/handlers.h"

namespace editor_commands {

// Patches run in order, so a later patch of the same element builds on the earlier one, and the
// element is then listed twice in the selection.
Outcome update_elements(SceneTracks& tracks, const ep::UpdateElementsParams& p, HandlerContext&) {
  if (p.updates.empty()) return nothing_reported();
  std::vector<ElementRef> selected;
  for (const ep::ElementUpdatePatch& patch : p.updates) {
    // An unknown track or element is passed over without an error, and the other patches still
    // apply.
    if (!locate_element(tracks, patch.trackId, patch.elementId)) continue;
    rebuild_tracks(tracks, patch.trackId, patch.elementId, [&](TimelineElement& e) {
      if (patch.startTime) e.startTime() = *patch.startTime;
      if (patch.duration) e.duration() = *patch.duration;
      if (patch.params) {
        auto& params = e.params();
        // Merged key by key: null erases, another value adds or overwrites, and unnamed keys stay.
        for (const auto& [key, value] : *patch.params) {
          if (value.is_null()) params.erase(key);
          else params[key] = value;
        }
      }
      if (patch.mediaId) {
        if (auto* v = e.visual()) v->mediaId = *patch.mediaId;
        else if (auto* a = std::get_if<project_model::AudioElement>(&e.kind)) a->mediaId = *patch.mediaId;
      }
      if (patch.transitions) {
        // An absent list changes nothing, null clears the element's list, and a given list
        // replaces it whole.
        if (auto* v = e.visual()) {
          if (patch.transitions->is_null()) v->transitions.reset();
          else v->transitions = *patch.transitions;
        }
      }
    });
    selected.push_back(ElementRef{patch.trackId, patch.elementId});
  }
  // Every patch skipped still reports a selection, an empty one.
  return selecting(std::move(selected));
}

}  // namespace editor_commands
