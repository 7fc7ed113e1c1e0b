// The table of rows, the shared look-ups, and the agent_planned_edits command body.
#include "agent-dispatch/planned_edits.h"

#include <algorithm>
#include <cmath>

#include "editor-commands/element_ops.h"
#include "editor-commands/timing.h"
#include "editor-protocol/io.h"
#include "support.h"
#include "render-resolve/effects.h"
#include "retime/clip_time_of.h"

namespace agent_dispatch {
namespace edits {

// Turns one planned action into editor commands, jobs to run or a page, and writes the result as
// JSON. agent_planned_edits reads the arguments, planned_edits picks the row by the action's place
// in its variant, and that row's carry_out builds the result with the shared look-ups here.
// Nothing is kept between calls: a row that needs a job's answer returns the job and finds the
// answer in the context's results on a later call. The time helpers all start from clip_time, so
// trims, speed and source positions follow one model of the clip.
std::optional<Located> locate(const EditScope& s, std::string_view element_id,
                              const std::optional<std::string>& track_hint) {
  if (!s.scene) return std::nullopt;
  std::optional<Located> first;
  editor_commands::for_each_track(s.scene->tracks, [&](const Track& t) {
    for (const TimelineElement& e : t.elements()) {
      if (e.id() != element_id) continue;
      // A match on the hinted track replaces one found earlier on another track. The return leaves
      // only this track's visit, and later tracks cannot displace the match because first is set
      // by then. When the hint fits no track holding the id, the first match in track order
      // stands.
      if (track_hint && t.id() == *track_hint) {
        first = Located{&e, &t};
        return;
      }
      if (!first) first = Located{&e, &t};
    }
  });
  return first;
}

const Track* find_scene_track(const EditScope& s, std::string_view track_id) {
  if (!s.scene) return nullptr;
  return editor_commands::find_track(s.scene->tracks, track_id);
}

std::optional<std::string> param_text(const ParamMap& p, std::string_view key) {
  auto it = p.find(key);
  // Empty text counts as absent, so callers fall through to their next source or default: an
  // "elementId" of "" leads target_of on to the selected clip.
  if (it == p.end() || !it->second.is_string() || it->second.get_ref<const std::string&>().empty()) return std::nullopt;
  return it->second.get<std::string>();
}

std::optional<double> param_number(const ParamMap& p, std::string_view key) {
  auto it = p.find(key);
  if (it == p.end() || !it->second.is_number()) return std::nullopt;
  const double v = it->second.get<double>();
  // Infinity and NaN count as absent too, which keeps them out of the rounding and clamping that
  // callers such as time_param do.
  return std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
}

json::Error refuse(std::string_view kind, std::string_view reason) {
  return json::Error{cannot_carry_out(kind, reason)};
}

json::Error no_element(std::string_view kind, std::string_view element_id) {
  return refuse(kind, "no element " + std::string(element_id) + " on the open scene");
}

PlannedEdits with_edits(std::vector<ep::EditorCommand> edits) {
  PlannedEdits out;
  out.edits = std::move(edits);
  return out;
}
PlannedEdits with_page(json::Value page) {
  PlannedEdits out;
  out.page = std::move(page);
  return out;
}
PlannedEdits with_job(PlannedJob job) {
  PlannedEdits out;
  out.run.push_back(std::move(job));
  return out;
}

ep::ElementRef ref_of(const Located& at) { return ep::ElementRef{at.track_id(), at.id()}; }

// A clip without a name is called by its id, so a refusal can still point at it.
std::string label(const Located& at) { return at.element->name().empty() ? at.id() : at.element->name(); }

ep::EditorCommand set_params(const Located& at, ep::FreeMap params) {
  ep::ElementUpdatePatch patch;
  patch.trackId = at.track_id();
  patch.elementId = at.id();
  patch.params = std::move(params);
  return ep::make_command(ep::UpdateElementsParams{{std::move(patch)}});
}

ep::EditorCommand apply_effect(const Located& at, std::string effect_type, ep::FreeMap params) {
  return ep::make_command(ep::ApplyEffectParams{at.track_id(), at.id(), std::move(effect_type), std::move(params)});
}

std::optional<std::string> effect_row(std::string_view id) {
  if (auto k = render_resolve::effect_kind_from_id(id)) return std::string(*k);
  return std::nullopt;
}

namespace {

// The media's length when the project's media list gives it.
std::optional<Ticks> media_length(const EditScope& s, const TimelineElement& e) {
  std::optional<std::string> media;
  if (const auto* v = e.visual()) media = v->mediaId;
  if (const auto* a = std::get_if<project_model::AudioElement>(&e.kind)) media = a->mediaId;
  if (!media || media->empty()) return std::nullopt;
  for (const auto& m : s.project.mediaAssets) {
    // The list gives seconds and the result is ticks: 2.5 becomes 2,500,000. An entry with no
    // length, or one of zero or less, is passed over and the search goes on.
    if (m.id == *media && m.duration && *m.duration > 0) return retime::round_ticks(*m.duration * 1e6);
  }
  return std::nullopt;
}

// The retime that sets the pace: the record, else the speed tag as a rate.
std::optional<retime::Retime> pace_of(const retime::ClipTime& c) {
  if (c.retime) return c.retime;
  if (c.tag_speed) return retime::Retime{*c.tag_speed, std::nullopt, std::nullopt, std::nullopt};
  return std::nullopt;
}

// How far into the played span (source ticks) the clip is at a local time: walked by the time
// model inside the clip, and at the clip's pace beyond its ends (negative before its start).
Ticks span_offset(const retime::ClipTime& c, Ticks local) {
  const auto pace = pace_of(c);
  // Turns a stretch of timeline outside the clip into source ticks. It is given a positive length,
  // so the branch for times before the start flips the sign twice.
  auto beyond = [&](Ticks t) { return retime::round_ticks(retime::source_span_for_duration(pace, static_cast<double>(t))); };
  if (local <= 0) return -beyond(-local);
  if (local >= c.duration) return retime::played_span(c) + beyond(local - c.duration);
  // The copy leaves out trims, reversal, loop and freeze, so the answer is a distance from 0
  // running forward. With the trim start copied as well, trim_to would add it twice.
  retime::ClipTime straight;
  straight.duration = c.duration;
  straight.retime = c.retime;
  straight.tag_speed = c.tag_speed;
  return retime::source_time_at(straight, local).value_or(0);
}

}  // namespace

// The media length goes along when the project's list has one; otherwise the time model is built
// without it.
retime::ClipTime clip_time(const EditScope& s, const TimelineElement& e) {
  return retime::clip_time_of(e, media_length(s, e));
}

Ticks source_at(const EditScope& s, const TimelineElement& e, Ticks local) {
  const retime::ClipTime c = clip_time(s, e);
  // The clip's end is outside it, so a local time at or past the end reads the last tick: with a
  // duration of 5,000,000, local 5,000,000 becomes 4,999,999. The inner max keeps the upper bound
  // from falling below 0 on a clip of no length, as clamp needs ordered bounds.
  const Ticks l = std::clamp<Ticks>(local, 0, std::max<Ticks>(0, c.duration - 1));
  return retime::source_time_at(c, l).value_or(c.trim_start);
}

// Takes a length of source, not a position in it: only the pace counts, and the clip's trims and
// start play no part.
Ticks timeline_for_source(const EditScope& s, const TimelineElement& e, Ticks source) {
  return retime::round_ticks(retime::source_to_timeline_duration(pace_of(clip_time(s, e)), static_cast<double>(source)));
}

bool plays_straight(const EditScope& s, const TimelineElement& e) {
  const retime::ClipTime c = clip_time(s, e);
  if (c.reversed || c.loop || c.freeze_at) return false;
  const auto pace = pace_of(c);
  // The retime is rebuilt with its second field left empty, so a value there does not stop a clip
  // from counting as straight; rate, curve and ramp do.
  return !pace || retime::is_neutral(retime::Retime{pace->rate, std::nullopt, pace->speed_curve, pace->speed_ramp});
}

// Builds the trim that makes the clip fill new_start to new_end, both timeline ticks with the end
// after the start. For a forward clip at normal speed, from 10 s to 15 s, cut to 11 s to 13 s:
// head is 1 s, tail is 5 - 3 = 2 s, and each is added to the trim already on its side.
ep::TrimElementParams trim_to(const EditScope& s, const Located& at, Ticks new_start, Ticks new_end) {
  const TimelineElement& e = *at.element;
  const retime::ClipTime c = clip_time(s, e);
  // Source taken off (or, negative, given back) where the clip's timeline start and end move.
  Ticks head = span_offset(c, new_start - at.start());
  Ticks tail = retime::played_span(c) - span_offset(c, new_end - at.start());
  // A reversed clip shows the end of its stretch first. A picture's trims were swapped when it
  // was reversed, so they already name the sides as they play; a sound's were not.
  if (c.reversed && e.type() == ElementKind::Audio) std::swap(head, tail);
  ep::TrimElementParams t;
  t.trackId = at.track_id();
  t.elementId = at.id();
  // Giving back more source than was trimmed off makes the sum negative, so each trim stops at 0.
  t.trimStart = std::max<Ticks>(0, editor_commands::trim_start_of(e) + head);
  t.trimEnd = std::max<Ticks>(0, editor_commands::trim_end_of(e) + tail);
  t.startTime = new_start;
  t.duration = new_end - new_start;
  return t;
}

}  // namespace edits

namespace {
template <class T>
PlannedEditsResult row(const PlannedAction& a, const EditScope& s) {
  // std::get throws if the action holds another type; picking the row by action.index() is what
  // keeps the two matched.
  return edits::carry_out(std::get<T>(a), s);
}
// Lays the rows out in the order of the variant's alternatives, the order planned_edits relies on
// when it indexes by action.index(). A new alternative needs its own kind and a carry_out that
// accepts it.
template <std::size_t... I>
constexpr std::array<PlannedEditRow, kPlannedActionKinds> make_rows(std::index_sequence<I...>) {
  return {{{std::variant_alternative_t<I, PlannedAction>::kind, &row<std::variant_alternative_t<I, PlannedAction>>}...}};
}

// Falls back to the first scene when the current id matches none. With no scenes the result is
// null, which locate and find_scene_track answer with nothing found.
const project_model::Scene* open_scene(const project_model::Project& p) {
  for (const auto& s : p.scenes) {
    if (s.id == p.currentSceneId) return &s;
  }
  return p.scenes.empty() ? nullptr : &p.scenes.front();
}

// Unlike param_text, this keeps an empty string as a value.
std::optional<std::string> opt_text(const json::Value& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

const std::array<PlannedEditRow, kPlannedActionKinds> PLANNED_EDIT_ROWS =
    make_rows(std::make_index_sequence<kPlannedActionKinds>{});

std::string cannot_carry_out(std::string_view kind, std::string_view reason) {
  return "cannot carry out " + std::string(kind) + ": " + std::string(reason);
}

PlannedEditsResult planned_edits(const PlannedAction& action, const project_model::Project& project,
                                 const EditContext& context) {
  const EditScope scope{project, open_scene(project), context};
  auto out = PLANNED_EDIT_ROWS[action.index()].carry_out(action, scope);
  if (!out) return out;
  // A number that is not finite would be written as null and read back as something else.
  for (const auto& cmd : out->edits) {
    // One such number refuses the whole result, so the sound commands beside it are not sent on
    // their own.
    if (auto path = editor_protocol::find_non_finite(cmd))
      return edits::refuse(kind_name(action), "the edit holds a number that is not finite at " + *path);
  }
  return out;
}

// Writes "edits", "run" and "page" every time, with empty arrays or null where there is nothing;
// only a job's "then" is left out when empty.
std::string serialize_planned_edits(const PlannedEdits& e) {
  std::string out;
  json::Writer w(out);
  w.open_object().key("edits").open_array();
  for (const auto& cmd : e.edits) editor_protocol::write_editor_command(w, cmd);
  w.close_array().key("run").open_array();
  for (const auto& job : e.run) {
    w.open_object().key("cmd").str(job.cmd).key("args").value(job.args);
    if (!job.then.empty()) w.key("then").str(job.then);
    w.close_object();
  }
  w.close_array().key("page");
  if (e.page) w.value(*e.page);
  else w.null();
  w.close_object();
  return out;
}

json::Result<std::string> agent_planned_edits(const json::Value& args) {
  if (!args.is_object()) return json::Error{"args must be an object {planned, project, context}"};
  auto planned_it = args.find("planned");
  if (planned_it == args.end()) return json::Error{"args.planned is missing"};
  auto planned = deserialize_planned_action(*planned_it);
  if (!planned) return json::Error{planned.error()};
  auto project_it = args.find("project");
  if (project_it == args.end()) return json::Error{"args.project is missing"};
  auto project = project_model::deserialize_project_from_ref(*project_it);
  if (!project) return json::Error{"invalid project: " + project.error()};
  EditContext context;
  // The context is optional, and a field of the wrong type keeps its default instead of failing
  // the call, unlike a missing plan or project.
  if (auto c = args.find("context"); c != args.end() && c->is_object()) {
    context.selectedElementId = opt_text(*c, "selectedElementId");
    context.selectedTrackId = opt_text(*c, "selectedTrackId");
    if (auto t = c->find("playheadTimeTicks"); t != c->end() && t->is_number())
      context.playheadTimeTicks = static_cast<Ticks>(std::llround(t->get<double>()));
    if (auto q = c->find("queueExport"); q != c->end() && q->is_boolean()) context.queueExport = q->get<bool>();
    // Order matters here: rows read the answers by position, as stock does with the search first
    // and the downloads after it.
    if (auto r = c->find("results"); r != c->end() && r->is_array())
      context.results = std::vector<json::Value>(r->begin(), r->end());
  }
  auto out = planned_edits(*planned, *project, context);
  if (!out) return json::Error{out.error()};
  return serialize_planned_edits(*out);
}

}  // namespace agent_dispatch
