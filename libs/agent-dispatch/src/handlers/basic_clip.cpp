/*
 * Plans the everyday clip edits, from undo and fades to trims, moves and deletes, as action values
 * or refusals. Planners differ in how they find the element: some insist on an "elementId"
 * parameter, others also accept the current selection, and changing one for the other changes
 * which requests are refused. plan_basic_clip_action picks the planner by exact name and returns
 * nullopt for names it does not handle. Several planners here are called instead by the advanced
 * timeline dispatcher.
 */
#include "agent-dispatch/handlers/basic_clip.h"

#include <cmath>

#include "agent-dispatch/handlers/param_lookup.h"
#include "agent-dispatch/helpers.h"

namespace agent_dispatch {
namespace {

// Two seconds, at the 1'000'000 ticks per second that kOneSecond gives in the advanced handlers.
constexpr Ticks kDefaultFreezeTicks = 2'000'000;

// The refusal for planners that use explicit_id; a current selection does not satisfy them.
HandlerOutcome requires_element_id(std::string_view tool) {
  return HandlerOutcome::missing_params(std::string(tool) + " requires elementId");
}

// Explicit: only "elementId" names the element.
std::optional<std::string> explicit_id(const ActionParams& p) { return param_str(p, "elementId"); }
// Resolved: the id chain with the selection as the last fallback.
std::optional<std::string> resolved_id(const DispatchContext& c, const ActionParams& p) {
  return element_id_param(p, c.selected_element_id);
}

std::optional<std::string> track_param_or(const ActionParams& p, const std::optional<std::string>& fallback) {
  if (auto t = param_str(p, "trackId")) return t;
  return fallback;
}

std::optional<Ticks> seconds_ticks(const ActionParams& p, std::string_view key) {
  // Absent and unreadable both end as nullopt, so each caller chooses its own default.
  if (auto s = param_seconds(param(p, key))) return seconds_to_ticks(*s);
  return std::nullopt;
}

HandlerOutcome plan_trim(const ActionParams& p) {
  auto id = explicit_id(p);
  if (!id) return requires_element_id("trim_clip");
  Ticks in = seconds_ticks(p, "inPoint").value_or(0);
  // Without an outPoint the in point is used for both ends: inPoint 2 alone gives 2'000'000 twice,
  // and neither key gives 0 twice.
  Ticks out = seconds_ticks(p, "outPoint").value_or(in);
  return HandlerOutcome::planned(TrimClip{*id, in, out});
}

HandlerOutcome plan_loop(const DispatchContext& c, const ActionParams& p) {
  auto id = resolved_id(c, p);
  if (!id) return no_element_selected();
  // A count given but unreadable is refused: dropped, the clip would loop and keep its length.
  const std::optional<double> times = param_number(param(p, "times"));
  // An absent count is allowed and stays nullopt in the plan. The finite test also turns away
  // infinity and NaN, while zero and negative counts pass.
  if (param(p, "times") && !(times && std::isfinite(*times))) return HandlerOutcome::missing_params("loop_clip times must be a number");
  return HandlerOutcome::planned(LoopClip{*id, track_for_element(c, *id), times});
}

HandlerOutcome plan_split(const DispatchContext& c, const ActionParams& p) {
  auto id = resolved_id(c, p);
  if (!id) return no_element_selected();
  // Splits at the playhead when no readable time is given.
  Ticks at = seconds_ticks(p, "time").value_or(c.playhead_ticks);
  // The selected track whether or not the element is the selected one: the interface knows
  // more than the context does.
  return HandlerOutcome::planned(SplitClip{*id, track_param_or(p, c.selected_track_id), at});
}

HandlerOutcome plan_volume(const DispatchContext& c, const ActionParams& p) {
  auto id = resolved_id(c, p);
  if (!id) return no_element_selected();
  double volume = 1.0;
  // "volume" wins over "value", and an unreadable "volume" still lets "value" be tried. With
  // neither, the plan sets 1.0; the number is not clamped here.
  if (auto v = param_number(param(p, "volume"))) {
    volume = *v;
  } else if (auto v2 = param_number(param(p, "value"))) {
    volume = *v2;
  }
  return HandlerOutcome::planned(SetVolume{*id, volume});
}

HandlerOutcome plan_speed(const ActionParams& p) {
  auto id = explicit_id(p);
  if (!id) return requires_element_id("change_speed");
  // A missing speed is not refused: the optional goes into the plan empty.
  return HandlerOutcome::planned(ChangeSpeed{*id, param_number(param(p, "speed"))});
}

HandlerOutcome plan_delete(const DispatchContext& c, const ActionParams& p) {
  auto id = explicit_id(p);
  if (!id) return requires_element_id("delete_element");
  return HandlerOutcome::planned(DeleteElement{*id, track_param_or(p, c.selected_track_id)});
}

HandlerOutcome plan_select(const DispatchContext& c, const ActionParams& p) {
  auto id = explicit_id(p);
  if (!id) return requires_element_id("select_element");
  // SelectElement needs a track, and only the context can supply it here; a "trackId" parameter is
  // not read.
  auto track = track_for_element(c, *id);
  if (!track) return HandlerOutcome::missing_selection("Element not found: " + *id);
  return HandlerOutcome::planned(SelectElement{*id, *track});
}

}  // namespace

HandlerOutcome plan_fade(const ActionParams& p, FadeDirection direction) {
  auto id = explicit_id(p);
  // The direction also picks the tool name for the message, since one planner serves both fades.
  if (!id) return requires_element_id(direction == FadeDirection::In ? "fade_in" : "fade_out");
  Ticks duration = 0;
  // Read with param_number, not param_seconds as the other times in this file are; an absent
  // duration plans a fade of zero ticks.
  if (auto d = param_number(param(p, "duration"))) duration = seconds_to_ticks(*d);
  return HandlerOutcome::planned(FadeClip{*id, param_str(p, "trackId"), duration, direction});
}

HandlerOutcome plan_move_element(const DispatchContext& c, const ActionParams& p) {
  auto id = explicit_id(p);
  if (!id) return requires_element_id("move_element");
  // The track the element sits on now, with the selected track as a fallback. It is not the
  // destination.
  auto source = track_for_element(c, *id);
  if (!source) source = c.selected_track_id;
  // "trackId" names the destination here, while the other planners in this file use it for the
  // track they act on. Position and destination are both optional, so a request may give just one
  // of them.
  return HandlerOutcome::planned(MoveElement{*id, source, seconds_ticks(p, "position"), param_str(p, "trackId")});
}

HandlerOutcome plan_close_gap(const DispatchContext& c, const ActionParams& p) {
  auto given = param_str(p, "trackId");
  // Must stay ahead of the dereference below, because dereferencing an empty optional is undefined
  // behaviour.
  if (c.track_ids.empty() && !given) return HandlerOutcome::missing_selection("No active timeline");
  // Non-empty here: either the given id or the first known track.
  return HandlerOutcome::planned(CloseGap{*resolve_track_id(c, given)});
}

HandlerOutcome plan_mute_clip(const DispatchContext& c, const ActionParams& p) {
  auto id = resolved_id(c, p);
  if (!id) return no_element_selected();
  // An unknown track does not stop the mute; the lookup result is passed on even when empty.
  return HandlerOutcome::planned(MuteClip{*id, track_for_element(c, *id), true});
}

HandlerOutcome plan_detach_audio(const DispatchContext& c, const ActionParams& p) {
  auto id = explicit_id(p);
  if (!id) return requires_element_id("detach_audio");
  return HandlerOutcome::planned(DetachAudio{*id, track_param_or(p, track_for_element(c, *id))});
}

HandlerOutcome plan_freeze_frame(const DispatchContext& c, const ActionParams& p) {
  auto id = explicit_id(p);
  if (!id) return requires_element_id("freeze_frame");
  // A missing time means 0 here, not the playhead as in plan_split.
  Ticks at = seconds_ticks(p, "time").value_or(0);
  const json::Value* d = param(p, "duration");
  std::optional<double> seconds = param_number(d);
  // A second reading for durations that param_number does not accept but param_seconds may.
  if (!seconds) seconds = param_seconds(d);
  Ticks duration = seconds ? seconds_to_ticks(*seconds) : kDefaultFreezeTicks;
  return HandlerOutcome::planned(FreezeFrame{*id, track_param_or(p, track_for_element(c, *id)), at, duration});
}

HandlerOutcome plan_ripple_delete(const ActionParams& p) {
  auto id = explicit_id(p);
  if (!id) return requires_element_id("ripple_delete");
  // The context is not consulted, so the track stays empty unless "trackId" is given.
  return HandlerOutcome::planned(DeleteElement{*id, param_str(p, "trackId")});
}

std::optional<HandlerOutcome> plan_basic_clip_action(std::string_view name, const DispatchContext& c,
                                                     const ActionParams& p) {
  if (name == "undo") return HandlerOutcome::planned(HistoryUndo{});
  if (name == "redo") return HandlerOutcome::planned(HistoryRedo{});
  if (name == "fade_in") return plan_fade(p, FadeDirection::In);
  if (name == "fade_out") return plan_fade(p, FadeDirection::Out);
  if (name == "trim_clip") return plan_trim(p);
  if (name == "loop_clip") return plan_loop(c, p);
  if (name == "split_clip") return plan_split(c, p);
  if (name == "set_volume") return plan_volume(c, p);
  if (name == "change_speed") return plan_speed(p);
  if (name == "reverse_clip") {
    auto id = explicit_id(p);
    if (!id) return requires_element_id("reverse_clip");
    return HandlerOutcome::planned(ReverseClip{*id});
  }
  if (name == "move_element") return plan_move_element(c, p);
  if (name == "delete_element") return plan_delete(c, p);
  if (name == "select_element") return plan_select(c, p);
  if (name == "duplicate_element") {
    auto id = explicit_id(p);
    if (!id) return requires_element_id("duplicate_element");
    return HandlerOutcome::planned(DuplicateElement{*id});
  }
  // Lets the caller offer the name to another handler; it is not a refusal.
  return std::nullopt;
}

}  // namespace agent_dispatch
