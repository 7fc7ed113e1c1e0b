#include "agent-dispatch/validation.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "jsonio/fields.h"

namespace agent_dispatch {

const std::vector<RequiredParams>& required_params() {
  static const std::vector<RequiredParams> table = {
      {"trim_clip", {"elementId", "inPoint", "outPoint"}},
      {"split_clip", {"elementId", "time"}},
      {"delete_element", {"elementId"}},
      {"duplicate_element", {"elementId"}},
      {"reverse_clip", {"elementId"}},
      {"change_speed", {"elementId", "speed"}},
      {"freeze_frame", {"elementId", "time", "duration"}},
      {"detach_audio", {"elementId"}},
      {"move_element", {"elementId", "position", "trackId"}},
      {"loop_clip", {"elementId"}},
      {"create_compound_clip", {"elementIds"}},
      {"unlink_clips", {"elementIds"}},
      {"link_clips", {"elementIds"}},
      {"nest_clip", {"elementId"}},
      {"lock_track", {"trackId"}},
      {"unlock_track", {"trackId"}},
      {"group_elements", {"elementIds"}},
      {"ungroup_elements", {"elementId"}},
      {"align_elements", {"elementIds", "alignment"}},
      {"distribute_elements", {"elementIds", "direction"}},
      {"snap_to_grid", {"elementId"}},
      {"razor_at_playhead", {}},
      {"ripple_delete", {"elementId"}},
      {"lift_clip", {"elementId"}},
      {"extract_clip", {"elementId"}},
      {"overwrite_clip", {"elementId", "position"}},
      {"insert_clip", {"elementId", "position"}},
      {"append_clip", {"elementId"}},
      {"close_gap", {"trackId", "position"}},
      {"extend_to_playhead", {"elementId"}},
      {"slide_clip", {"elementId", "offset"}},
      {"slip_clip", {"elementId", "offset"}},
      {"roll_edit", {"elementId1", "elementId2", "time"}},
      {"ripple_trim", {"elementId", "side"}},
      {"match_frame", {"elementId"}},
      {"match_frame_reverse", {"elementId"}},
      {"replace_media", {"elementId", "url", "mediaId"}},
      {"swap_clip", {"elementId1", "elementId2"}},
      {"merge_clips", {"elementIds"}},
      {"flatten_compound", {"elementId"}},
      {"razor_tool", {"trackId", "time"}},
      {"set_duration", {"elementId", "duration"}},
  };
  return table;
}

const std::array<std::string_view, 33> VALIDATION_EXTRA_TYPES = {
    "smart_autocut", "remove_silence", "auto_caption", "add_caption",
    "analyze_clip", "find_clip_by_content", "remove_content_segments", "ai_clipper",
    "auto_beat_sync", "auto_cut", "apply_filter", "apply_transition",
    "fade_in", "fade_out", "set_volume", "enable_chroma",
    "auto_reframe", "ffmpeg", "add_text", "export_video",
    "fetch_media", "insert_media", "translate_video", "dialogue_scene",
    "talking_photo", "animate_photo", "generate_talking_head", "ai_avatar",
    "ai_portrait", "auto_styles", "set_speed_curve", "copy_attributes",
    "paste_attributes",
};

const std::array<std::string_view, 26> CLIP_REQUIRED_TOOLS = {
    "trim_clip", "split_clip", "delete_element", "duplicate_element",
    "reverse_clip", "freeze_frame", "smart_autocut", "remove_silence",
    "auto_caption", "add_caption", "analyze_clip", "find_clip_by_content",
    "remove_content_segments", "ai_clipper", "auto_beat_sync", "auto_cut",
    "apply_filter", "apply_transition", "change_speed", "fade_in",
    "fade_out", "set_volume", "enable_chroma", "auto_reframe",
    "replace_media", "ffmpeg",
};

const std::vector<std::string_view>* required_params_of(std::string_view tool) {
  static const std::unordered_map<std::string_view, const std::vector<std::string_view>*> index = [] {
    std::unordered_map<std::string_view, const std::vector<std::string_view>*> m;
    for (const auto& r : required_params()) m.emplace(r.tool, &r.keys);
    return m;
  }();
  auto it = index.find(tool);
  return it == index.end() ? nullptr : it->second;
}

bool is_validation_known_type(std::string_view type) {
  static const std::unordered_set<std::string_view> known = [] {
    std::unordered_set<std::string_view> s(VALIDATION_EXTRA_TYPES.begin(), VALIDATION_EXTRA_TYPES.end());
    for (const auto& r : required_params()) s.insert(r.tool);
    return s;
  }();
  return known.count(type) != 0;
}

}  // namespace agent_dispatch
