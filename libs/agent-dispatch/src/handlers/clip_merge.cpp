/*
 * Plans merge_clips, append_clip and nest_clip alike, as a duplicate of the one element that the
 * parameters or the selection name; other names give nullopt.
 */
#include "agent-dispatch/handlers/clip_merge.h"

#include "agent-dispatch/handlers/param_lookup.h"

namespace agent_dispatch {

std::optional<HandlerOutcome> plan_clip_merge(std::string_view name, const DispatchContext& c, const ActionParams& p) {
  if (name != "merge_clips" && name != "append_clip" && name != "nest_clip") return std::nullopt;
  auto id = element_id_param(p, c.selected_element_id);
  if (!id) return no_element_selected();
  return HandlerOutcome::planned(DuplicateElement{*id});
}

}  // namespace agent_dispatch
