// Tools the back end passes on to the interface unchanged: preferences, clip labels, subtitle
// tools, framing presets, placement from the media bin and tools that need a device.
#include <algorithm>
#include <array>

#include "agent-dispatch/handlers/advanced.h"
#include "agent-dispatch/handlers/param_lookup.h"

namespace agent_dispatch {
namespace {

enum class Element : std::uint8_t { Optional, Required, Null };

struct PrefGroup {
  Element element;
  std::initializer_list<std::string_view> names;
};

const PrefGroup kPrefGroups[] = {
    {Element::Optional,
     {"distribute_elements", "snap_to_grid", "toggle_ripple", "toggle_snapping", "burn_in_subtitles",
      "align_subtitles_to_audio"}},
    {Element::Required,
     {"set_clip_rating", "set_clip_thumbnail", "set_clip_color_label", "match_frame", "match_frame_reverse",
      "fit_to_frame", "fill_to_frame", "audio_enhance", "audio_keyframe", "reset_transform"}},
    {Element::Null, {"set_ruler_unit", "set_timecode_display", "list_clips"}},
};

}  // namespace

HandlerOutcome queue_device_tool(std::string_view name, const ActionParams& p) {
  return HandlerOutcome::queued(TimelineAsync{std::string(name), copy_params(p)},
                                std::string(name) + " requires device or preview UI");
}

std::optional<HandlerOutcome> plan_pass_through(std::string_view name, const DispatchContext& c,
                                                const ActionParams& p) {
  if (name == "link_clips" || name == "unlink_clips")
    return HandlerOutcome::planned(TimelinePref{std::string(name), std::nullopt, {}}, "Clip link groups acknowledged");
  if (name == "insert_clip" || name == "overwrite_clip")
    return HandlerOutcome::planned(TimelineAsync{std::string(name), copy_params(p)});
  if (name == "replace_media") {
    if (!element_id_param(p, c.selected_element_id)) return no_element_selected();
    return HandlerOutcome::planned(TimelineAsync{std::string(name), copy_params(p)});
  }
  if (name == "arm_track_for_record" || name == "toggle_fullscreen_preview") return queue_device_tool(name, p);
  for (const auto& g : kPrefGroups) {
    if (std::find(g.names.begin(), g.names.end(), name) == g.names.end()) continue;
    std::optional<std::string> element;
    if (g.element != Element::Null) element = element_id_param(p, c.selected_element_id);
    if (g.element == Element::Required && !element) return no_element_selected();
    std::optional<std::string> message;
    if (name == "list_clips") message = "list_clips acknowledged";
    return HandlerOutcome::planned(TimelinePref{std::string(name), std::move(element), copy_params(p)},
                                   std::move(message));
  }
  return std::nullopt;
}

}  // namespace agent_dispatch
