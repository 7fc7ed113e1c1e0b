/*
 * Plans one keyframe on the given or selected element, at the given time or else at the playhead.
 * The property comes from an exact path or from a short word.
 */
#include "agent-dispatch/handlers/keyframe.h"

#include "agent-dispatch/handlers/param_lookup.h"
#include "element-params/param_table.h"

namespace agent_dispatch {

std::optional<HandlerOutcome> plan_keyframe(std::string_view name, const DispatchContext& c, const ActionParams& p) {
  if (name != "apply_keyframe") return std::nullopt;
  auto id = element_id_param(p, c.selected_element_id);
  if (!id) return no_element_selected();
  ApplyKeyframe k;
  k.element_id = *id;
  k.track_id = track_for_element(c, *id);
  // Used when no track is found for the element, so the keyframe may carry the selected track.
  if (!k.track_id) k.track_id = c.selected_track_id;
  k.time_ticks = seconds_ticks_of(param(p, "time")).value_or(c.playhead_ticks);
  k.value = param_number(param(p, "value"));
  if (auto path = param_str(p, "propertyPath")) {
    k.property_path = *path;
  } else {
    const json::Value* property = param(p, "property");
    std::string word = property && property->is_string() ? ascii_lower(property->get<std::string>()) : "";
    // Case does not matter: "Scale" gives transform.scaleX. An unknown, missing or non-text
    // property means opacity.
    const std::string_view key = word == "position" ? "transform.positionX" : word == "scale" ? "transform.scaleX" : "opacity";
    k.property_path = element_params::element_param(key).key;
  }
  return HandlerOutcome::planned(std::move(k));
}

}  // namespace agent_dispatch
