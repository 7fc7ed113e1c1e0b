// groupElements, ungroupElements and alignElements: thin steps over the timeline engine.

#include "editor-commands/handlers.h"
#include "timeline-engine/group_align.h"

namespace editor_commands {

Outcome group_elements(SceneTracks& tracks, const ep::GroupElementsParams& p, HandlerContext& ctx) {
  // The engine gets the id source as a callback, so group ids come from the same source as those
  // of the other commands.
  auto r = timeline_engine::group_elements(tracks, p.elements, [&] { return ctx.ids.new_id(); });
  if (!r) return edit_error(r.error());
  return selecting(std::move(r->refs));
}

Outcome ungroup_elements(SceneTracks& tracks, const ep::UngroupElementsParams& p,
                         HandlerContext&) {
  // The element id goes before the track id here, the reverse of locate_element.
  auto r = timeline_engine::ungroup_elements(tracks, p.elementId, p.trackId);
  if (!r) return edit_error(r.error());
  return selecting(std::move(*r));
}

Outcome align_elements(SceneTracks& tracks, const ep::AlignElementsParams& p, HandlerContext&) {
  auto r = timeline_engine::align_elements(tracks, p.elements, p.alignment);
  if (!r) return edit_error(r.error());
  // The engine's result is used only for its error, so the selection is the list the command
  // named.
  return selecting(p.elements);
}

}  // namespace editor_commands
