// editor_resolve_placement: where a dragged or dropped element would land. A pure query over
// the snapshot of tracks the interface sends; it reads no state and changes nothing.

#include "editor-commands/commands.h"
#include "timeline-engine/placement_args.h"

namespace editor_commands {

json::Result<std::string> editor_resolve_placement(json::Node args) {
  auto read = timeline_engine::deserialize_placement_args(args);
  if (!read) return json::Error{invalid_args("args", "editor_resolve_placement", read.error())};
  // The request's own refusals (unknown kinds and directions, no placement) go back bare.
  auto placement = timeline_engine::resolve_placement_request(std::move(*read));
  if (!placement) return json::Error{placement.error()};
  return timeline_engine::placement_result_text(*placement);
}

}  // namespace editor_commands
