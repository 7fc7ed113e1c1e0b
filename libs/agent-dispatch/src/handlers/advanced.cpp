/*
 * Turns a timeline action name and its loose parameters into a planned editor action or a refusal;
 * the context is only read. plan_advanced_timeline_action compares the name with the ones it knows
 * and calls a single planner. Several clip planners go through with_target, which relies on
 * resolve_element_and_track to supply the element and its track or the refusal to hand back; the
 * others look up just the ids they need. Times arrive in seconds and leave as ticks. A name that
 * matches nothing goes to plan_pass_through.
 */
#include "agent-dispatch/handlers/advanced.h"

#include <algorithm>
#include <array>

#include "agent-dispatch/handlers/basic_clip.h"
#include "agent-dispatch/handlers/param_lookup.h"

namespace agent_dispatch {
namespace {

using editor_protocol::make_command;

// In ticks; how far swap_clip moves a clip when its offset is absent, unreadable or zero.
constexpr Ticks kOneSecond = 1'000'000;

// An absent or unreadable offset becomes 0, so callers cannot tell it from an explicit 0.
double param_offset_seconds(const ActionParams& p) { return param_seconds(param(p, "offset")).value_or(0.0); }

HandlerOutcome element_not_found(std::string_view id) {
  return HandlerOutcome::unsupported("Element not found: " + std::string(id));
}

// f(element, track) once both are known; otherwise the refusal.
template <class F>
HandlerOutcome with_target(const DispatchContext& c, const ActionParams& p, F f) {
  auto r = resolve_element_and_track(c, p);
  if (auto* refusal = std::get_if<HandlerOutcome>(&r)) return std::move(*refusal);
  // The reference points into r, which lives until f returns, so the lambdas may take both strings
  // by reference but have to copy them into the action they build.
  const auto& e = std::get<ElementAndTrack>(r);
  return f(e.first, e.second);
}

HandlerOutcome plan_roll_edit(const DispatchContext& c, const ActionParams& p) {
  // Here "elementId1" comes before "elementId".
  auto id = first_text(p, {"elementId1", "elementId"});
  if (!id) id = element_id_param(p, c.selected_element_id);
  if (!id) return no_element_selected();
  // A "trackId" parameter is not consulted here, unlike in resolve_element_and_track.
  auto track = track_for_element(c, *id);
  if (!track) return element_not_found(*id);
  double seconds = param_offset_seconds(p);
  // "time" stands in for a zero offset as well as a missing one: offset 0 with time 2 plans a roll
  // of two seconds.
  if (seconds == 0) seconds = param_seconds(param(p, "time")).value_or(0.0);
  return HandlerOutcome::planned(RollEdit{*id, *track, seconds_to_ticks(seconds)});
}

HandlerOutcome plan_slip_clip(const DispatchContext& c, const ActionParams& p) {
  return with_target(c, p, [&](const std::string& id, const std::string& track) {
    // A missing offset still plans a slip, of zero ticks, instead of a refusal.
    return HandlerOutcome::planned(SlipClip{id, track, seconds_to_ticks(param_offset_seconds(p))});
  });
}

// Slide and swap: a move by the offset when the element's start is known, else passed on.
HandlerOutcome plan_shift(std::string_view name, const DispatchContext& c, const ActionParams& p, Ticks zero_delta) {
  return with_target(c, p, [&](const std::string& id, const std::string& track) {
    double offset = param_offset_seconds(p);
    // zero_delta is the caller's default distance, used when the offset reads as 0.
    Ticks delta = offset == 0 ? zero_delta : seconds_to_ticks(offset);
    auto start = c.element_starts.find(id);
    // MoveElement takes an absolute position, which cannot be worked out without the current
    // start, so the request goes on under its own name with its parameters copied.
    if (start == c.element_starts.end())
      return HandlerOutcome::planned(TimelinePref{std::string(name), id, copy_params(p)});
    // Keeps the clip from starting before the timeline does: a start of 400'000 with a delta of
    // -1'000'000 gives -600'000, which becomes 0.
    Ticks at = std::max<Ticks>(0, start->second + delta);
    // The last field is where plan_move_element puts a requested destination track; a shift asks
    // for none.
    return HandlerOutcome::planned(MoveElement{id, track, at, std::nullopt});
  });
}

HandlerOutcome plan_ripple_trim(const DispatchContext& c, const ActionParams& p) {
  return with_target(c, p, [&](const std::string& id, const std::string& track) {
    std::string side = ascii_lower(param_str(p, "side").value_or("end"));
    // An unrecognised side word trims the end, just as a missing one does.
    TrimSide s = side == "in" || side == "left" || side == "start" ? TrimSide::Start : TrimSide::End;
    // A trim point that is absent or does not read falls back to the playhead, so a ripple_trim
    // without parameters trims the end there.
    Ticks at = seconds_ticks_of(first_present(p, {"inPoint", "outPoint", "time"})).value_or(c.playhead_ticks);
    return HandlerOutcome::planned(RippleTrim{id, track, s, at});
  });
}

HandlerOutcome plan_lift_clip(const DispatchContext& c, const ActionParams& p) {
  return with_target(c, p, [](const std::string& id, const std::string& track) {
    return HandlerOutcome::planned(DeleteElement{id, track});
  });
}

HandlerOutcome plan_extend_to_playhead(const DispatchContext& c, const ActionParams& p) {
  return with_target(c, p, [&](const std::string& id, const std::string& track) {
    // An explicit time takes the place of the playhead, despite the action's name.
    Ticks target = seconds_ticks_of(param(p, "time")).value_or(c.playhead_ticks);
    return HandlerOutcome::planned(ExtendToPlayhead{id, track, target});
  });
}

HandlerOutcome plan_timeline_duration(const ActionParams& p) {
  // A value that does not read as seconds is refused in the same way as a missing one.
  auto d = seconds_ticks_of(first_present(p, {"duration", "time", "value"}));
  if (!d) return HandlerOutcome::missing_params("set_timeline_duration requires duration");
  return HandlerOutcome::planned(SetTimelineDuration{*d});
}

HandlerOutcome plan_speed_curve(const DispatchContext& c, const ActionParams& p) {
  return with_target(c, p, [&](const std::string& id, const std::string& track) {
  SetSpeedCurve a{id, track, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  // "rate" wins; "speed" is looked at only when "rate" gives no number.
  a.rate = param_number(param(p, "rate"));
  if (!a.rate) a.rate = param_number(param(p, "speed"));
  a.speed_curve = first_text(p, {"curve", "speedCurve", "preset"});
  // A list that does not read counts as no list, and the keys after it are not consulted.
  if (const json::Value* ramp = first_present(p, {"points", "speedRamp", "ramp"})) a.speed_ramp = read_speed_ramp_param(*ramp);
  // Accepts a JSON boolean only; a string such as "true" is ignored.
  if (const json::Value* m = param(p, "maintainPitch"); m && m->is_boolean()) a.maintain_pitch = m->get<bool>();
  // These tests ask whether a value is present, not what it is, so maintainPitch false or rate 0
  // on its own is still a valid request.
  if (!a.rate && !a.speed_curve && !a.speed_ramp && !a.maintain_pitch)
    return HandlerOutcome::missing_params("set_speed_curve requires `points` (speed ramp), `curve` preset, or `rate`");
  return HandlerOutcome::planned(std::move(a));
  });
}

HandlerOutcome plan_insert_media(const DispatchContext& c, const ActionParams& p) {
  // The source is carried in the parameters, never opened here.
  if (!first_text(p, {"mediaId", "url", "path"})) return HandlerOutcome::missing_params("insert_media requires mediaId, url, or path");
  auto element = element_id_param(p, c.selected_element_id);
  // Having no element is not a refusal here, unlike in the other planners that use an element: the
  // request is queued as a device tool.
  if (!element) return queue_device_tool("insert_media", p);
  return HandlerOutcome::planned(TimelinePref{"insert_media", element, copy_params(p)});
}

HandlerOutcome plan_group_elements(const DispatchContext& c, const ActionParams& p) {
  auto refs = element_refs_from_params(p, c);
  if (refs.empty()) return no_element_selected();
  return HandlerOutcome::planned(EditorCommandAction{make_command(editor_protocol::GroupElementsParams{std::move(refs)})});
}

HandlerOutcome plan_align_elements(const DispatchContext& c, const ActionParams& p) {
  // The alignment word is passed on unchecked, with "center" when it is absent.
  editor_protocol::AlignElementsParams a{element_refs_from_params(p, c), param_str(p, "alignment").value_or("center")};
  return HandlerOutcome::planned(EditorCommandAction{make_command(std::move(a))});
}

HandlerOutcome plan_ungroup_elements(const DispatchContext& c, const ActionParams& p) {
  auto id = element_id_param(p, c.selected_element_id);
  if (!id) return no_element_selected();
  // The track lookup may come back empty; unlike in with_target, that does not stop the plan.
  editor_protocol::UngroupElementsParams u{*id, track_for_element(c, *id)};
  return HandlerOutcome::planned(EditorCommandAction{make_command(std::move(u))});
}

HandlerOutcome plan_track_lock(std::string_view name, const ActionParams& p) {
  auto track = param_str(p, "trackId");
  if (!track) return HandlerOutcome::missing_params(std::string(name) + " requires trackId");
  // The flag is true for "lock_track" and false for any other name, so this planner must be
  // reached only with the two lock names.
  return HandlerOutcome::planned(LockTrack{*track, name == "lock_track"});
}

HandlerOutcome plan_color_match(const DispatchContext& c, const ActionParams& p) {
  auto id = element_id_param(p, c.selected_element_id);
  if (!id) return no_element_selected();
  // The reference id is taken as given and is not looked up in the context.
  auto reference = first_text(p, {"referenceElementId", "referenceId", "sourceId"});
  if (!reference) return HandlerOutcome::missing_params("color_match requires a reference clip (referenceElementId)");
  return HandlerOutcome::planned(AutoColorGrade{*id, "color_match", *reference});
}

HandlerOutcome plan_duplicate_of_target(const DispatchContext& c, const ActionParams& p) {
  auto id = element_id_param(p, c.selected_element_id);
  if (!id) return no_element_selected();
  // No track is resolved, because DuplicateElement is built from the element id alone.
  return HandlerOutcome::planned(DuplicateElement{*id});
}

}  // namespace

std::variant<ElementAndTrack, HandlerOutcome> resolve_element_and_track(const DispatchContext& c,
                                                                        const ActionParams& p) {
  // The two failures stay distinct: no id at all reports that nothing is selected, while an id
  // without a track reports that the element was not found.
  auto id = element_id_param(p, c.selected_element_id);
  if (!id) return no_element_selected();
  auto track = track_for_element(c, *id);
  // The editor's own context names no element's track; the plan's step does.
  if (!track) track = param_str(p, "trackId");
  // An empty track id counts as no track, so callers that receive a pair can rely on a non-empty
  // one.
  if (!track || track->empty()) return element_not_found(*id);
  return ElementAndTrack{*id, *track};
}

std::optional<HandlerOutcome> plan_advanced_timeline_action(std::string_view name, const DispatchContext& c,
                                                            const ActionParams& p) {
  if (name == "roll_edit") return plan_roll_edit(c, p);
  if (name == "slip_clip") return plan_slip_clip(c, p);
  // With a zero default, a slide without an offset plans a move to the clip's present start;
  // swap_clip below gets one second instead.
  if (name == "slide_clip") return plan_shift(name, c, p, 0);
  if (name == "swap_clip") return plan_shift(name, c, p, kOneSecond);
  if (name == "ripple_trim") return plan_ripple_trim(c, p);
  if (name == "lift_clip") return plan_lift_clip(c, p);
  if (name == "extend_to_playhead") return plan_extend_to_playhead(c, p);
  if (name == "set_timeline_duration") return plan_timeline_duration(p);
  if (name == "set_speed_curve") return plan_speed_curve(c, p);
  if (name == "insert_media") return plan_insert_media(c, p);
  if (name == "group_elements") return plan_group_elements(c, p);
  if (name == "align_elements") return plan_align_elements(c, p);
  if (name == "ungroup_elements") return plan_ungroup_elements(c, p);
  if (name == "lock_track" || name == "unlock_track") return plan_track_lock(name, p);
  if (name == "color_match") return plan_color_match(c, p);
  if (name == "extract_clip" || name == "flatten_compound" || name == "create_compound_clip")
    return plan_duplicate_of_target(c, p);
  // From here to ripple_delete the planners come from the basic clip handlers, whose own
  // dispatcher does not answer to these names.
  if (name == "close_gap") return plan_close_gap(c, p);
  if (name == "mute_clip") return plan_mute_clip(c, p);
  if (name == "detach_audio") return plan_detach_audio(c, p);
  if (name == "freeze_frame") return plan_freeze_frame(c, p);
  if (name == "ripple_delete") return plan_ripple_delete(p);
  // Takes whatever name is left, so a new action has to be compared above this line.
  return plan_pass_through(name, c, p);
}

}  // namespace agent_dispatch
