/*
 * Turns one action name and its parameters into a dispatch response by offering them to the
 * handler families in turn. The name is first swapped for its canonical one from the agent_tools
 * table, and the outcome of the family that takes it is checked for non-finite numbers on the way
 * out. A name that no family takes gets one of two unsupported replies, depending on its
 * Registered flag. The alias and registered lists come from the same table.
 */
#include "agent-dispatch/router.h"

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
#include "agent-tools/tool_table.h"
#include "editor-protocol/io.h"

namespace agent_dispatch {

// Alias first, canonical name second, both views into the table's own text. The list is filled
// during static initialization, so a static initializer in another source file may run earlier and
// find it empty.
const std::vector<std::pair<std::string_view, std::string_view>> ACTION_ALIASES = [] {
  std::vector<std::pair<std::string_view, std::string_view>> out;
  for (const auto& t : agent_tools::tools())
    if (!t.alias_of.empty()) out.emplace_back(t.name, t.alias_of);
  return out;
}();

const std::vector<std::string_view> REGISTERED_ACTIONS = [] {
  std::vector<std::string_view> out;
  for (const auto& t : agent_tools::tools())
    if (t.has(agent_tools::Registered)) out.push_back(t.name);
  return out;
}();

// Follows one alias step only, so alias_of has to hold the canonical name itself, not another
// alias. A name the table lacks comes back unchanged.
std::string normalize_action_alias(std::string_view name) {
  const agent_tools::Tool* t = agent_tools::find_tool(name);
  return std::string(t && !t->alias_of.empty() ? t->alias_of : name);
}

const RouterSlots& built_slots() {
  // Built on the first call and shared by later ones; the families are asked in the order
  // slots.slots holds them.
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
    // Only a planned EditorCommandAction is searched; other planned actions pass through as they
    // are. A NaN or infinity replaces the whole plan with a refusal naming the field.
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
    // The first family to return an outcome ends the search, even when that outcome is a refusal.
    // An empty optional means the name is not its own.
    if (auto outcome = f(name, c, p)) return finish_outcome(name, std::move(*outcome));
  }
  if (const agent_tools::Tool* t = agent_tools::find_tool(name); t && t->has(agent_tools::Registered))
    return into_dispatch_response(
        HandlerOutcome::unsupported("Action type " + name + " is registered but not yet routed in Vantle"));
  // Quotes the caller's spelling, not the normalized name.
  return into_dispatch_response(HandlerOutcome::unsupported("Unknown action type: " + std::string(action_type)));
}

AgentDispatchResponse dispatch_action(std::string_view action_type, const ActionParams& p, const DispatchContext& c) {
  return dispatch_action(built_slots(), action_type, p, c);
}

}  // namespace agent_dispatch
