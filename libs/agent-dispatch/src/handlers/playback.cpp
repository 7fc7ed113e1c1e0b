/*
 * Plans transport controls, playhead moves, markers and project actions. Nothing is kept between
 * calls: each move starts from the playhead in the context and comes back as a SeekPlayback with
 * an absolute position in ticks. Relative moves are worked out in seconds and turned back into
 * ticks at the end. plan_marker also serves the labelled marker tools, which pass their own
 * default label.
 */
#include "agent-dispatch/handlers/playback.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "agent-dispatch/handlers/param_lookup.h"

namespace agent_dispatch {
namespace {

constexpr std::array<std::string_view, 9> kProjectTools = {
    "new_project",    "open_project",      "save_project",    "close_project", "auto_save",
    "import_project", "duplicate_project", "archive_project", "revert_project",
};

// Has to agree with seconds_to_ticks, since relative moves divide by this value and convert back
// with that function; otherwise each step would shift the playhead by the wrong amount.
constexpr double kTicksPerSecond = 1'000'000.0;

HandlerOutcome pref(std::string_view name, const ActionParams& p, std::optional<std::string> message) {
  return HandlerOutcome::planned(TimelinePref{std::string(name), std::nullopt, copy_params(p)}, std::move(message));
}

// The playhead one second on. The context knows no cut or marker positions, so "next" moves
// one second forward and "previous" one second back, never below 0.
HandlerOutcome step_one_second(Ticks playhead, int direction) {
  // From 400,000 ticks, one step back is 0.4 - 1 = -0.6, raised to 0; one step forward is 1.4
  // seconds.
  double target = std::max(0.0, static_cast<double>(playhead) / kTicksPerSecond + direction);
  return HandlerOutcome::planned(SeekPlayback{seconds_to_ticks(target)});
}

}  // namespace

std::optional<HandlerOutcome> plan_project_action(std::string_view name, const DispatchContext&,
                                                  const ActionParams& p) {
  if (std::find(kProjectTools.begin(), kProjectTools.end(), name) == kProjectTools.end()) return std::nullopt;
  return pref(name, p, std::string(name) + " acknowledged");
}

HandlerOutcome plan_seek(const ActionParams& p) {
  // A seek without a readable time is refused, whereas navigate_to_marker then stays at the
  // playhead.
  auto at = seconds_ticks_of(param(p, "time"));
  if (!at) return HandlerOutcome::missing_params("seek_to requires valid time");
  return HandlerOutcome::planned(SeekPlayback{*at});
}

HandlerOutcome plan_marker(Ticks playhead, const ActionParams& p, std::string_view default_label) {
  AddMarker m;
  m.time_ticks = seconds_ticks_of(param(p, "time")).value_or(playhead);
  // The caller's own text wins over default_label, which is used only when none of the three keys
  // holds text.
  m.label = first_text(p, {"label", "text", "title"}).value_or(std::string(default_label));
  m.color = first_text(p, {"color", "colorLabel"});
  m.note = first_text(p, {"note", "comment"});
  // A zero or negative duration leaves the field unset, as if none had been given.
  if (auto d = param_seconds(param(p, "duration")); d && *d > 0) m.duration_ticks = seconds_to_ticks(*d);
  return HandlerOutcome::planned(std::move(m));
}

// direction is +1 or -1 and the amount defaults to 5 seconds, so skipping back from 2 seconds ends
// at 0. The amount keeps its sign: skip_forward with -3 moves back. The end of the timeline is not
// a limit here.
HandlerOutcome plan_skip(int direction, Ticks playhead, const ActionParams& p) {
  double amount = param_number(param(p, "seconds")).value_or(5.0);
  double target = static_cast<double>(playhead) / kTicksPerSecond + direction * amount;
  // NaN needs its own test because the comparison with 0 is false for it.
  if (std::isnan(target) || target < 0) target = 0;
  return HandlerOutcome::planned(SeekPlayback{seconds_to_ticks(target)});
}

HandlerOutcome plan_playback_speed(const ActionParams& p) {
  // A missing or unreadable speed means normal speed, 1.0.
  double speed = param_number(param(p, "speed")).value_or(1.0);
  ActionParams params = copy_params(p);
  // The writer turns a value that is not finite into null.
  params["speed"] = std::isfinite(speed) ? json::Value(speed) : json::Value(nullptr);
  return HandlerOutcome::planned(TimelinePref{"set_playback_speed", std::nullopt, std::move(params)});
}

std::optional<HandlerOutcome> plan_playback_action(std::string_view name, const DispatchContext& c,
                                                   const ActionParams& p) {
  const Ticks playhead = c.playhead_ticks;
  if (name == "seek_to") return plan_seek(p);
  if (name == "play_pause") return HandlerOutcome::planned(PlaybackToggle{});
  if (name == "stop_playback") return HandlerOutcome::planned(PlaybackStop{});
  if (name == "next_frame") return HandlerOutcome::planned(StepFrame{FrameStepDirection::Next, c.frame_rate});
  if (name == "prev_frame") return HandlerOutcome::planned(StepFrame{FrameStepDirection::Prev, c.frame_rate});
  if (name == "skip_forward") return plan_skip(+1, playhead, p);
  if (name == "skip_backward") return plan_skip(-1, playhead, p);
  if (name == "jump_to_start") return HandlerOutcome::planned(SeekPlayback{0});
  // With no known timeline end the playhead stays where it is.
  if (name == "jump_to_end") return HandlerOutcome::planned(SeekPlayback{c.timeline_end_ticks.value_or(playhead)});
  if (name == "next_cut" || name == "next_marker") return step_one_second(playhead, +1);
  if (name == "prev_cut" || name == "prev_marker") return step_one_second(playhead, -1);
  if (name == "navigate_to_marker")
    return HandlerOutcome::planned(SeekPlayback{seconds_ticks_of(param(p, "time")).value_or(playhead)});
  if (name == "add_marker") return plan_marker(playhead, p, "marker");
  if (name == "add_chapter") return plan_marker(playhead, p, "Chapter");
  // Seeking to the current playhead moves nothing; the action only carries the acknowledgement.
  // plan_export accepts export_markers too, so the handler asked first decides what that name
  // does.
  if (name == "clear_markers" || name == "export_markers" || name == "import_markers")
    return HandlerOutcome::planned(SeekPlayback{playhead}, std::string(name) + " acknowledged");
  if (name == "set_loop_region") return pref(name, p, "set_loop_region acknowledged");
  if (name == "set_playback_speed") return plan_playback_speed(p);
  // Volume has no default, and its range is not limited here.
  if (name == "set_master_volume") {
    auto v = param_number(param(p, "volume"));
    if (!v) return HandlerOutcome::missing_params("set_master_volume requires volume");
    return HandlerOutcome::planned(SetMasterVolume{*v});
  }
  return std::nullopt;
}

}  // namespace agent_dispatch
