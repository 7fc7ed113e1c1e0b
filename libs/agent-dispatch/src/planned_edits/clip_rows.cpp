// Rows that cut, trim, move and retime clips, and the track and marker rows: each is the
// protocol's own command for the element the plan names, found on the open scene.
#include <algorithm>
#include <cmath>

#include "editor-commands/timing.h"
#include "retime/retime.h"
#include "support.h"

namespace agent_dispatch::edits {
namespace {

template <class T>
std::optional<Located> target(const T& a, const EditScope& s) {
  if constexpr (requires { a.track_id; }) {
    const std::optional<std::string> hint = a.track_id;
    return locate(s, a.element_id, hint);
  } else {
    return locate(s, a.element_id);
  }
}

// Runs make(at) for the element the action names, or refuses for a missing one.
template <class T, class F>
PlannedEditsResult on_element(const T& a, const EditScope& s, F&& make) {
  auto at = target(a, s);
  if (!at) return no_element(T::kind, a.element_id);
  return make(*at);
}

template <class T, class P>
PlannedEditsResult one_command(const T& a, const EditScope& s, P (*payload)(const Located&, const T&)) {
  return on_element(a, s, [&](const Located& at) -> PlannedEditsResult {
    return with_edits({ep::make_command(payload(at, a))});
  });
}

constexpr int kMostLoops = 1000;  // plays of one clip a loop count can ask for

// Media kinds cannot show more than their source holds; images, text and the rest can be
// stretched freely.
bool has_source_limit(const TimelineElement& e) {
  return e.type() == ElementKind::Video || e.type() == ElementKind::Audio;
}

// A time the plan gives either on the timeline or counted from the clip's start: inside the
// clip's span it is a timeline time.
std::optional<Ticks> local_time(const Located& at, Ticks t) {
  if (t >= at.start() && t <= at.end()) return t - at.start();
  if (t >= 0 && t <= at.element->duration()) return t;
  return std::nullopt;
}

std::string seconds_text(Ticks t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3g s", static_cast<double>(t) / 1e6);
  return buf;
}

// Moves of every element on the track that starts at or after `from` by `delta`.
std::vector<ep::PlannedElementMove> ripple_moves(const Located& at, Ticks from, Ticks delta) {
  std::vector<ep::PlannedElementMove> moves;
  for (const TimelineElement& e : at.track->elements()) {
    if (e.id() == at.id() || e.startTime() < from) continue;
    moves.push_back({at.track_id(), at.track_id(), e.id(), std::max<Ticks>(0, e.startTime() + delta)});
  }
  return moves;
}

}  // namespace

PlannedEditsResult carry_out(const SplitClip& a, const EditScope& s) {
  return on_element(a, s, [&](const Located& at) -> PlannedEditsResult {
    if (a.split_time_ticks <= at.start() || a.split_time_ticks >= at.end())
      return refuse(a.kind, seconds_text(a.split_time_ticks) + " is not inside the clip (" +
                                seconds_text(at.start()) + " to " + seconds_text(at.end()) + ")");
    return with_edits({ep::make_command(ep::SplitElementsParams{{ref_of(at)}, a.split_time_ticks, ep::RetainSide::Both})});
  });
}

// In and out points are counted from the clip's start; an out point not after the in point
// keeps the clip's end.
PlannedEditsResult carry_out(const TrimClip& a, const EditScope& s) {
  return on_element(a, s, [&](const Located& at) -> PlannedEditsResult {
    const Ticks dur = at.element->duration();
    const Ticks in = std::clamp<Ticks>(a.in_point_ticks, 0, dur);
    const Ticks out = a.out_point_ticks > in ? std::min(a.out_point_ticks, dur) : dur;
    if (out - in <= 0) return refuse(a.kind, "the trim leaves nothing of the clip");
    return with_edits({ep::make_command(trim_to(s, at, at.start() + in, at.start() + out))});
  });
}

PlannedEditsResult carry_out(const ExtendToPlayhead& a, const EditScope& s) {
  return on_element(a, s, [&](const Located& at) -> PlannedEditsResult {
    const TimelineElement& e = *at.element;
    Ticks start = at.start(), end = at.end();
    if (a.target_ticks > end) {
      end = a.target_ticks;
      if (has_source_limit(e))
        end = std::min<Ticks>(end, at.end() + timeline_for_source(s, e, editor_commands::trim_end_of(e)));
    } else if (a.target_ticks < start) {
      start = std::max<Ticks>(0, a.target_ticks);
      if (has_source_limit(e))
        start = std::max<Ticks>(start, at.start() - timeline_for_source(s, e, editor_commands::trim_start_of(e)));
    } else {
      end = a.target_ticks;  // inside the clip: its end comes back to the playhead
    }
    if (end - start <= 0) return refuse(a.kind, "the clip would have no length");
    if (start == at.start() && end == at.end())
      return refuse(a.kind, "the clip's media holds nothing more towards the playhead");
    return with_edits({ep::make_command(trim_to(s, at, start, end))});
  });
}

// The trimmed edge moves to the time and everything after the clip on its track closes up.
PlannedEditsResult carry_out(const RippleTrim& a, const EditScope& s) {
  return on_element(a, s, [&](const Located& at) -> PlannedEditsResult {
    if (a.at_ticks <= at.start() || a.at_ticks >= at.end())
      return refuse(a.kind, seconds_text(a.at_ticks) + " is not inside the clip");
    const bool from_start = a.side == TrimSide::Start;
    const Ticks removed = from_start ? a.at_ticks - at.start() : at.end() - a.at_ticks;
    ep::TrimElementParams trim = from_start ? trim_to(s, at, a.at_ticks, at.end()) : trim_to(s, at, at.start(), a.at_ticks);
    trim.startTime = at.start();  // the clip keeps its place; what follows moves up
    std::vector<ep::EditorCommand> out{ep::make_command(std::move(trim))};
    auto moves = ripple_moves(at, at.end(), -removed);
    if (!moves.empty()) out.push_back(ep::make_command(ep::MoveElementsParams{std::move(moves), {}}));
    return with_edits(std::move(out));
  });
}

PlannedEditsResult carry_out(const DuplicateElement& a, const EditScope& s) {
  return one_command<DuplicateElement, ep::DuplicateElementsParams>(
      a, s, [](const Located& at, const DuplicateElement&) { return ep::DuplicateElementsParams{{ref_of(at)}}; });
}

PlannedEditsResult carry_out(const DeleteElement& a, const EditScope& s) {
  return one_command<DeleteElement, ep::DeleteElementsParams>(
      a, s, [](const Located& at, const DeleteElement&) { return ep::DeleteElementsParams{{ref_of(at)}}; });
}

PlannedEditsResult carry_out(const ChangeSpeed& a, const EditScope& s) {
  if (!a.speed) return refuse(a.kind, "no speed was given");
  if (!(*a.speed > 0)) return refuse(a.kind, "the speed must be above 0");
  // The editor would hold a speed outside its range at the nearest end without a word; the
  // person is told the range instead.
  if (!(*a.speed >= retime::kMinRate && *a.speed <= retime::kMaxRate))
    return refuse(a.kind, "the speed can be from 0.1\u00d7 to 3\u00d7");
  return one_command<ChangeSpeed, ep::ChangeSpeedParams>(a, s, [](const Located& at, const ChangeSpeed& c) {
    return ep::ChangeSpeedParams{at.track_id(), at.id(), *c.speed};
  });
}

PlannedEditsResult carry_out(const ReverseClip& a, const EditScope& s) {
  return one_command<ReverseClip, ep::ReverseClipParams>(
      a, s, [](const Located& at, const ReverseClip&) { return ep::ReverseClipParams{at.track_id(), at.id()}; });
}

PlannedEditsResult carry_out(const FadeClip& a, const EditScope& s) {
  if (a.duration_ticks <= 0) return refuse(a.kind, "the fade has no length");
  return one_command<FadeClip, ep::FadeElementParams>(a, s, [](const Located& at, const FadeClip& f) {
    return ep::FadeElementParams{at.track_id(), at.id(), std::min(f.duration_ticks, at.element->duration()),
                                 f.direction == FadeDirection::In ? ep::FadeDirection::In : ep::FadeDirection::Out};
  });
}

PlannedEditsResult carry_out(const MoveElement& a, const EditScope& s) {
  auto at = locate(s, a.element_id, a.source_track_id);
  if (!at) return no_element(a.kind, a.element_id);
  if (!a.new_start_time_ticks && !a.target_track_id) return refuse(a.kind, "neither a new time nor a track was given");
  const std::string target = a.target_track_id.value_or(at->track_id());
  if (!find_scene_track(s, target)) return refuse(a.kind, "no track " + target + " on the open scene");
  ep::PlannedElementMove m{at->track_id(), target, at->id(), std::max<Ticks>(0, a.new_start_time_ticks.value_or(at->start()))};
  return with_edits({ep::make_command(ep::MoveElementsParams{{std::move(m)}, {}})});
}

// With a count the clip plays its stretch of media that many times in all: one pass is its
// length before it loops (or, looped already, its media less the trims at its pace), and what
// follows on its track moves on by what it gains.
PlannedEditsResult carry_out(const LoopClip& a, const EditScope& s) {
  return on_element(a, s, [&](const Located& at) -> PlannedEditsResult {
    std::vector<ep::EditorCommand> out{ep::make_command(ep::SetElementLoopParams{at.track_id(), at.id(), true})};
    if (!a.times) return with_edits(std::move(out));
    if (!(*a.times >= 1 && *a.times <= kMostLoops))
      return refuse(a.kind, "a clip can play from 1 to " + std::to_string(kMostLoops) + " times");
    const TimelineElement& e = *at.element;
    if (!has_source_limit(e)) return refuse(a.kind, "only a video or a sound has media to play again");
    const retime::ClipTime c = clip_time(s, e);
    Ticks pass = e.duration();
    if (c.loop) {
      if (!c.media_duration) return refuse(a.kind, "the length of the clip's media is not known yet");
      pass = timeline_for_source(s, e, *c.media_duration - editor_commands::trim_start_of(e) - editor_commands::trim_end_of(e));
    }
    if (pass <= 0) return refuse(a.kind, "the clip has no media left to play");
    const Ticks length = retime::round_ticks(static_cast<double>(pass) * *a.times);
    ep::TrimElementParams grown{at.track_id(), at.id(), editor_commands::trim_start_of(e), editor_commands::trim_end_of(e),
                                at.start(), length};
    out.push_back(ep::make_command(std::move(grown)));
    if (auto moves = ripple_moves(at, at.end(), length - e.duration()); !moves.empty() && length != e.duration())
      out.push_back(ep::make_command(ep::MoveElementsParams{std::move(moves), {}}));
    return with_edits(std::move(out));
  });
}

PlannedEditsResult carry_out(const SlipClip& a, const EditScope& s) {
  return one_command<SlipClip, ep::SlipClipParams>(a, s, [](const Located& at, const SlipClip& c) {
    return ep::SlipClipParams{at.track_id(), at.id(), c.offset_ticks};
  });
}

PlannedEditsResult carry_out(const RollEdit& a, const EditScope& s) {
  return one_command<RollEdit, ep::RollEditParams>(a, s, [](const Located& at, const RollEdit& c) {
    return ep::RollEditParams{at.track_id(), at.id(), std::nullopt, c.offset_ticks};
  });
}

PlannedEditsResult carry_out(const SetSpeedCurve& a, const EditScope& s) {
  return one_command<SetSpeedCurve, ep::SetSpeedCurveParams>(a, s, [](const Located& at, const SetSpeedCurve& c) {
    return ep::SetSpeedCurveParams{at.track_id(), at.id(), c.rate, c.speed_curve, c.speed_ramp, c.maintain_pitch};
  });
}

PlannedEditsResult carry_out(const DetachAudio& a, const EditScope& s) {
  return one_command<DetachAudio, ep::DetachAudioParams>(
      a, s, [](const Located& at, const DetachAudio&) { return ep::DetachAudioParams{at.track_id(), at.id()}; });
}

PlannedEditsResult carry_out(const FreezeFrame& a, const EditScope& s) {
  return on_element(a, s, [&](const Located& at) -> PlannedEditsResult {
    auto local = local_time(at, a.time_ticks);
    if (!local) return refuse(a.kind, seconds_text(a.time_ticks) + " is not inside the clip");
    // The frame the clip shows there, by the time model: a 2x clip at 1 s shows its source at 2 s.
    const double source = static_cast<double>(source_at(s, *at.element, *local)) / 1e6;
    return with_edits({ep::make_command(
        ep::FreezeFrameParams{at.track_id(), at.id(), source, static_cast<double>(a.duration_ticks) / 1e6})});
  });
}

PlannedEditsResult carry_out(const MuteClip& a, const EditScope& s) {
  return one_command<MuteClip, ep::SetElementMutedParams>(
      a, s, [](const Located& at, const MuteClip& c) { return ep::SetElementMutedParams{at.track_id(), at.id(), c.muted}; });
}

namespace {

// Whether keyframes under the path change what the element shows or plays: an animated row of
// the parameter table for its kind, or a number one of its effects holds
// ("effects.{id}.params.{name}").
bool keyed_path_read(const TimelineElement& e, std::string_view path) {
  const unsigned kind = element_params::param_kind_of(project_model::to_word(e.type()));
  for (const auto& row : element_params::element_param_table())
    if (row.key == path) return row.animated && (row.kinds & kind) != 0;
  constexpr std::string_view kStem = "effects.", kParams = ".params.";
  if (!path.starts_with(kStem)) return false;
  const std::size_t cut = path.find(kParams, kStem.size());
  if (cut == std::string_view::npos) return false;
  const std::string_view id = path.substr(kStem.size(), cut - kStem.size()), name = path.substr(cut + kParams.size());
  return std::visit(
      [&](const auto& el) {
        if constexpr (requires { el.effects; }) {
          if (!el.effects) return false;
          return std::any_of(el.effects->begin(), el.effects->end(), [&](const project_model::EffectInstance& fx) {
            auto it = fx.params.find(name);
            return fx.id == id && it != fx.params.end() && it->second.is_number();
          });
        } else {
          return false;
        }
      },
      e.kind);
}

// The paths that key the element, as the refusal of another names them.
std::string keyed_paths(const TimelineElement& e) {
  const unsigned kind = element_params::param_kind_of(project_model::to_word(e.type()));
  std::string out;
  for (const auto& row : element_params::element_param_table()) {
    if (!row.animated || !(row.kinds & kind) || row.key.starts_with("transform.cornerPin.")) continue;
    out += (out.empty() ? "" : ", ") + std::string(row.key);
  }
  return out + (e.type() == ElementKind::Audio ? "" : " or a number of one of its effects (effects.{id}.params.{name})");
}

}  // namespace

PlannedEditsResult carry_out(const ApplyKeyframe& a, const EditScope& s) {
  if (!a.value) return refuse(a.kind, "no value was given for " + a.property_path);
  return on_element(a, s, [&](const Located& at) -> PlannedEditsResult {
    if (!keyed_path_read(*at.element, a.property_path))
      return refuse(a.kind, "nothing reads " + a.property_path + " on " + label(at) + ", so a keyframe there would change nothing; its keyframes go under " +
                                keyed_paths(*at.element));
    auto local = local_time(at, a.time_ticks);
    if (!local) return refuse(a.kind, seconds_text(a.time_ticks) + " is not inside the clip");
    return with_edits({ep::make_command(
        ep::AddKeyframeParams{at.track_id(), at.id(), a.property_path, *local, *a.value, std::nullopt})});
  });
}

namespace {
template <class T, class P>
PlannedEditsResult track_command(const T& a, const EditScope& s, P payload) {
  if (!find_scene_track(s, a.track_id)) return refuse(a.kind, "no track " + a.track_id + " on the open scene");
  return with_edits({ep::make_command(std::move(payload))});
}
}  // namespace

PlannedEditsResult carry_out(const CloseGap& a, const EditScope& s) {
  return track_command(a, s, ep::CloseGapParams{a.track_id});
}
PlannedEditsResult carry_out(const SoloTrack& a, const EditScope& s) {
  return track_command(a, s, ep::SoloTrackParams{a.track_id});
}
PlannedEditsResult carry_out(const LockTrack& a, const EditScope& s) {
  return track_command(a, s, ep::LockTrackParams{a.track_id, a.locked});
}

// A bookmark is named by its time; its label or note is the bookmark's note.
PlannedEditsResult carry_out(const AddMarker& a, const EditScope& s) {
  if (!s.scene) return refuse(a.kind, "no scene is open");
  const Ticks t = std::max<Ticks>(0, a.time_ticks);
  for (const auto& b : s.scene->bookmarks) {
    if (b.time == t) return refuse(a.kind, "a marker is already at " + seconds_text(t));
  }
  std::vector<ep::EditorCommand> out{ep::make_command(ep::AddBookmarkParams{t})};
  const std::string note = a.note.value_or(a.label);
  if (!note.empty()) out.push_back(ep::make_command(ep::RenameBookmarkParams{t, note}));
  return with_edits(std::move(out));
}

PlannedEditsResult carry_out(const EditorCommandAction& a, const EditScope& s) {
  if (const auto* text = std::get_if<ep::AddTextParams>(&a.command.payload)) return added_title(*text, s);
  return with_edits({a.command});
}

// The project keeps no length of its own: the timeline is as long as what it holds.
PlannedEditsResult carry_out(const SetTimelineDuration& a, const EditScope&) {
  return refuse(a.kind, "the project keeps no timeline length of its own; it ends with its last clip");
}

}  // namespace agent_dispatch::edits
