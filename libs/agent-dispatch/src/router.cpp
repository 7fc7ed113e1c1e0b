#include "agent-dispatch/router.h"

#include <algorithm>

#include "agent-dispatch/handlers/advanced.h"
#include "agent-dispatch/handlers/audio.h"
#include "agent-dispatch/handlers/basic_clip.h"
#include "agent-dispatch/handlers/clip_merge.h"
#include "agent-dispatch/handlers/color_grade.h"
#include "agent-dispatch/handlers/compositing/compositing.h"
#include "agent-dispatch/handlers/effect.h"
#include "agent-dispatch/handlers/export.h"
#include "agent-dispatch/handlers/jobs.h"
#include "agent-dispatch/handlers/keyframe.h"
#include "agent-dispatch/handlers/playback.h"
#include "agent-dispatch/handlers/text_pref.h"
#include "agent-dispatch/handlers/transition.h"
#include "agent-dispatch/handlers/video_repair.h"
#include "editor-protocol/io.h"

namespace agent_dispatch {

const std::array<std::pair<std::string_view, std::string_view>, 20> ACTION_ALIASES = {{
    {"equalize_audio", "apply_audio_eq"},
    {"compress_audio", "apply_audio_compressor"},
    {"deess_audio", "apply_audio_deesser"},
    {"denoise_audio", "apply_audio_noise_reduction"},
    {"reduce_reverb", "apply_audio_reverb"},
    {"duck_audio", "apply_audio_compressor"},
    {"razor_at_playhead", "split_clip"},
    {"razor_tool", "split_clip"},
    {"add_keyframe", "apply_keyframe"},
    {"enable_chroma", "apply_chroma_key"},
    {"import_media", "insert_clip"},
    {"insert_text", "add_text"},
    {"isolate_vocals", "isolate_voice"},
    {"isolate_vocal", "isolate_voice"},
    {"vocal_isolate", "isolate_voice"},
    {"vocal_isolation", "isolate_voice"},
    {"separate_audio", "separate_stems"},
    {"stem_split", "separate_stems"},
    {"voice_changer", "apply_voice_changer"},
    {"change_voice", "apply_voice_changer"},
}};

const std::array<std::string_view, 29> REGISTERED_ACTIONS = {
    "trim_clip", "split_clip", "delete_element", "duplicate_element", "reverse_clip",
    "change_speed", "set_volume", "fade_in", "fade_out", "detach_audio",
    "freeze_frame", "select_element", "undo", "redo", "move_element",
    "loop_clip", "seek_to", "play_pause", "stop_playback", "skip_forward",
    "skip_backward", "jump_to_start", "jump_to_end", "next_frame", "prev_frame",
    "add_marker", "add_chapter", "set_master_volume", "mute_clip",
};

std::string normalize_action_alias(std::string_view name) {
  for (const auto& [alias, canonical] : ACTION_ALIASES) {
    if (alias == name) return std::string(canonical);
  }
  return std::string(name);
}

const RouterSlots& built_slots() {
  static const RouterSlots slots = [] {
    RouterSlots s;
    s[Slot::LocalAudioJobs] = &plan_local_audio_job;
    s[Slot::StockMediaJobs] = &plan_stock_media_job;
    s[Slot::SearchMusic] = &plan_search_music;
    s[Slot::CloneVoice] = &plan_clone_voice;
    s[Slot::GenerativeJobs] = &plan_async_tool;
    s[Slot::MarkerTools] = &plan_marker_tool;
    s[Slot::ReviewAndMulticam] = &plan_review_stub;
    s[Slot::Compositing] = &plan_compositing_step;
    s[Slot::ProjectAction] = &plan_project_action;
    s[Slot::Export] = &plan_export;
    s[Slot::PlaybackAction] = &plan_playback_action;
    s[Slot::ClipMerge] = &plan_clip_merge;
    s[Slot::VideoFilter] = &plan_video_filter;
    s[Slot::VideoEnhancement] = &plan_video_enhancement;
    s[Slot::Keyframe] = &plan_keyframe;
    s[Slot::AdvancedTimelineAction] = &plan_advanced_timeline_action;
    s[Slot::AddText] = &plan_add_text;
    s[Slot::BasicClipAction] = &plan_basic_clip_action;
    s[Slot::ColorGrade] = &plan_color_grade;
    s[Slot::AudioEffect] = &plan_audio_effect;
    s[Slot::Transition] = &plan_transition;
    s[Slot::Effect] = &plan_effect;
    s[Slot::GenericEffect] = &plan_generic_effect;
    s[Slot::AudioMix] = &plan_audio_mix;
    s[Slot::TimelinePref] = &plan_timeline_pref;
    return s;
  }();
  return slots;
}

AgentDispatchResponse finish_outcome(std::string_view canonical, HandlerOutcome outcome) {
  AgentDispatchResponse r = into_dispatch_response(std::move(outcome));
  if (r.planned) {
    if (const auto* e = std::get_if<EditorCommandAction>(&*r.planned)) {
      if (auto field = editor_protocol::find_non_finite(e->command)) {
        return into_dispatch_response(HandlerOutcome::unsupported(
            std::string(canonical) + " cannot be planned: " + *field + " is not a finite number"));
      }
    }
  }
  return r;
}

AgentDispatchResponse dispatch_action(const RouterSlots& slots, std::string_view action_type, const ActionParams& p,
                                      const DispatchContext& c) {
  const std::string name = normalize_action_alias(action_type);
  for (Family f : slots.slots) {
    if (!f) continue;
    if (auto outcome = f(name, c, p)) return finish_outcome(name, std::move(*outcome));
  }
  if (std::find(REGISTERED_ACTIONS.begin(), REGISTERED_ACTIONS.end(), name) != REGISTERED_ACTIONS.end())
    return into_dispatch_response(
        HandlerOutcome::unsupported("Action type " + name + " is registered but not yet routed in Vantle"));
  return into_dispatch_response(HandlerOutcome::unsupported("Unknown action type: " + std::string(action_type)));
}

AgentDispatchResponse dispatch_action(std::string_view action_type, const ActionParams& p, const DispatchContext& c) {
  return dispatch_action(built_slots(), action_type, p, c);
}

}  // namespace agent_dispatch
