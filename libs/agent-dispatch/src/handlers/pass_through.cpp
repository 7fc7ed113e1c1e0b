// Tools the back end passes on to the interface unchanged: preferences, clip labels, subtitle
// tools, framing presets, placement from the media bin and tools that need a device.
#include <algorithm>
#include <array>

#include "agent-dispatch/handlers/advanced.h"
#include "agent-dispatch/handlers/param_lookup.h"
#include "agent-dispatch/handlers/pref_groups.h"

namespace agent_dispatch {
namespace {

// The rule of a group decides what happens without an element: toggle_ripple goes ahead,
// set_clip_rating is refused, and list_clips does not look for one.
const PrefGroup kPrefGroups[] = {
    {ElementRule::Optional,
     {"distribute_elements", "snap_to_grid", "toggle_ripple", "toggle_snapping", "burn_in_subtitles",
      "align_subtitles_to_audio"}},
    {ElementRule::Required,
     {"set_clip_rating", "set_clip_thumbnail", "set_clip_color_label", "match_frame", "match_frame_reverse",
      "fit_to_frame", "fill_to_frame", "audio_enhance", "audio_keyframe", "reset_transform"}},
    {ElementRule::Null, {"set_ruler_unit", "set_timecode_display", "list_clips"}},
};

}  // namespace

HandlerOutcome queue_device_tool(std::string_view name, const ActionParams& p) {
  // Reported as queued, not planned, with a message that says what the tool needs.
  return HandlerOutcome::queued(TimelineAsync{std::string(name), copy_params(p)},
                                std::string(name) + " requires device or preview UI");
}

// Tries the names with special handling first and leaves the rest to the group table; nullopt
// means that neither knows the tool.
std::optional<HandlerOutcome> plan_pass_through(std::string_view name, const DispatchContext& c,
                                                const ActionParams& p) {
  // The caller's parameters are dropped here: the action carries the name alone.
  if (name == "link_clips" || name == "unlink_clips")
    return HandlerOutcome::planned(TimelinePref{std::string(name), std::nullopt, {}}, "Clip link groups acknowledged");
  if (name == "insert_clip" || name == "overwrite_clip")
    return HandlerOutcome::planned(TimelineAsync{std::string(name), copy_params(p)});
  if (name == "replace_media") {
    // The id is only tested for presence. The action takes the caller's parameters as they are,
    // without an id that came from the selection.
    if (!element_id_param(p, c.selected_element_id)) return no_element_selected();
    return HandlerOutcome::planned(TimelineAsync{std::string(name), copy_params(p)});
  }
  if (name == "arm_track_for_record" || name == "toggle_fullscreen_preview") return queue_device_tool(name, p);
  std::optional<std::string> message;
  // The other grouped tools are planned without a message.
  if (name == "list_clips") message = "list_clips acknowledged";
  if (auto planned = plan_grouped_pref(kPrefGroups, name, c, p, std::move(message))) return planned;
  return std::nullopt;
}

}  // namespace agent_dispatch
