// Rows the page carries out itself (history, playback, selection, the export dialog), the rows
// that start back-end jobs, and the timeline preferences.
#include <algorithm>
#include <cmath>

#include "support.h"

namespace agent_dispatch::edits {
namespace {
using jsonio::Value;

Value param_object(const ParamMap& p) {
  Value out = Value::object();
  for (const auto& [k, v] : p) out[k] = v;
  return out;
}

std::optional<std::string> text_of(const ParamMap& p, std::string_view key) {
  auto it = p.find(key);
  if (it == p.end() || !it->second.is_string() || it->second.get_ref<const std::string&>().empty()) return std::nullopt;
  return it->second.get<std::string>();
}

}  // namespace

PlannedEditsResult carry_out(const HistoryUndo&, const EditScope&) { return with_page({{"action", "undo"}}); }
PlannedEditsResult carry_out(const HistoryRedo&, const EditScope&) { return with_page({{"action", "redo"}}); }
PlannedEditsResult carry_out(const SeekPlayback& a, const EditScope&) {
  return with_page({{"action", "seek"}, {"timeTicks", std::max<Ticks>(0, a.time_ticks)}});
}
PlannedEditsResult carry_out(const PlaybackToggle&, const EditScope&) { return with_page({{"action", "togglePlayback"}}); }
PlannedEditsResult carry_out(const PlaybackStop&, const EditScope&) { return with_page({{"action", "stopPlayback"}}); }
PlannedEditsResult carry_out(const StepFrame& a, const EditScope&) {
  return with_page({{"action", "stepFrame"},
                    {"direction", a.direction == FrameStepDirection::Prev ? "prev" : "next"},
                    {"frameRate", num(a.frame_rate)}});
}
PlannedEditsResult carry_out(const SelectElement& a, const EditScope& s) {
  auto at = locate(s, a.element_id, a.track_id.empty() ? std::nullopt : std::optional<std::string>(a.track_id));
  if (!at) return no_element(a.kind, a.element_id);
  return with_page({{"action", "select"}, {"elementId", at->id()}, {"trackId", at->track_id()}});
}

// Exports open the export dialog filled with the plan's settings; the user starts them there.
PlannedEditsResult carry_out(const ExportVideo& a, const EditScope&) {
  Value settings = Value::object();
  auto put = [&](const char* k, const std::optional<std::string>& v) {
    if (v) settings[k] = *v;
  };
  put("resolution", a.resolution);
  put("codec", a.codec);
  put("quality", a.quality);
  put("format", a.format);
  put("platform", a.platform);
  return with_page({{"action", "openExport"}, {"settings", std::move(settings)}});
}

PlannedEditsResult carry_out(const ExportGif& a, const EditScope& s) {
  Value settings{{"format", "gif"}};
  if (a.element_id) {
    auto at = locate(s, *a.element_id);
    if (!at) return no_element(a.kind, *a.element_id);
    settings["startTicks"] = at->start();
    settings["endTicks"] = at->end();
  }
  if (a.start_time_ticks) settings["startTicks"] = *a.start_time_ticks;
  if (a.end_time_ticks) settings["endTicks"] = *a.end_time_ticks;
  if (settings.contains("startTicks") && settings.contains("endTicks") &&
      settings["endTicks"].get<Ticks>() <= settings["startTicks"].get<Ticks>())
    return refuse(a.kind, "the range to export ends before it starts");
  if (a.width) settings["width"] = *a.width;
  if (a.fps) settings["fps"] = num(*a.fps);
  return with_page({{"action", "openExport"}, {"settings", std::move(settings)}});
}

// A still frame is a one-frame PNG export at the time.
PlannedEditsResult carry_out(const ExtractStillFrame& a, const EditScope& s) {
  Ticks t = std::max<Ticks>(0, a.time_ticks);
  if (!a.element_id.empty()) {
    auto at = locate(s, a.element_id);
    if (!at) return no_element(a.kind, a.element_id);
    if (t < at->start() || t >= at->end()) t = at->start() + std::clamp<Ticks>(t, 0, std::max<Ticks>(0, at->element->duration() - 1));
  }
  return with_page({{"action", "openExport"}, {"settings", {{"format", "png"}, {"stillFrame", true}, {"startTicks", t}}}});
}

PlannedEditsResult carry_out(const GenerativeJob& a, const EditScope&) {
  return with_job({"generative_dispatch_job", Value{{"jobType", a.job_type}, {"params", param_object(a.params)}}, ""});
}

PlannedEditsResult carry_out(const LocalAudioJob& a, const EditScope& s) {
  if (a.job_type == "isolate_voice" || a.job_type == "separate_stems") {
    auto path = text_of(a.params, "audioPath");
    if (path && locate(s, *path)) path.reset();  // an element id, not a file
    if (!path) return refuse(a.kind, a.job_type + " needs the audio file's path");
    return with_job({a.job_type, Value{{"audioPath", *path}}, ""});
  }
  return refuse(a.kind, a.job_type + " has no local engine on this computer; install the audio models first");
}

PlannedEditsResult carry_out(const StockMediaJob& a, const EditScope&) {
  return refuse(a.kind, a.action_type + " needs a stock media provider, and none is set up on this computer");
}

PlannedEditsResult carry_out(const TimelineAsync& a, const EditScope&) {
  return refuse(a.kind, a.action_type + " needs the clip's media analysed first, which the assistant cannot start here");
}

PlannedEditsResult carry_out(const AsyncStub& a, const EditScope&) {
  return refuse(a.kind, a.action_type + " needs a review or multicam session, which this editor does not have");
}

// The ffmpeg filters of the repairs the shader table has no row for.
PlannedEditsResult effect_or_render(std::string_view kind, const EditScope& s, const std::string& element_id,
                                    const std::optional<std::string>& track_id, const std::string& name,
                                    const ParamMap&) {
  auto at = locate(s, element_id, track_id);
  if (!at) return no_element(kind, element_id);
  if (auto row = effect_row(name)) return with_edits({apply_effect(*at, *row)});
  static constexpr struct { std::string_view name, filter; } kFilters[] = {
      {"denoise", "hqdn3d"}, {"stabilize", "deshake"}, {"stabilise", "deshake"}, {"deflicker", "deflicker"}};
  for (const auto& f : kFilters) {
    if (f.name == name)
      return refuse(kind, std::string(name) + " renders the clip through ffmpeg's " + std::string(f.filter) +
                              " filter, which the assistant cannot start here yet");
  }
  return refuse(kind, "no effect row or filter repairs " + name);
}

PlannedEditsResult carry_out(const TimelinePref& a, const EditScope& s) {
  const std::string& t = a.action_type;
  auto element = [&]() { return a.element_id ? locate(s, *a.element_id) : std::nullopt; };
  if (t == "add_transition") {
    auto at = element();
    if (!at) return refuse(a.kind, "add_transition needs a clip");
    auto it = a.params.find("duration");
    const double secs = it != a.params.end() && it->second.is_number() ? it->second.get<double>() : 0.5;
    return add_transition(a.kind, s, *at, text_of(a.params, "type").value_or(text_of(a.params, "transitionType").value_or("cross-dissolve")), secs);
  }
  if (t == "set_pan") {
    auto at = element();
    if (!at) return refuse(a.kind, "set_pan needs a clip");
    auto it = a.params.find("pan");
    if (it == a.params.end() || !it->second.is_number()) return refuse(a.kind, "no pan was given");
    return with_edits({set_params(*at, {{"pan", num(std::clamp(it->second.get<double>(), -1.0, 1.0))}})});
  }
  if (t == "mute_track") {
    auto id = text_of(a.params, "trackId");
    const Track* track = id ? find_scene_track(s, *id) : nullptr;
    if (!track) return refuse(a.kind, "no track to mute");
    std::vector<ep::EditorCommand> out;
    for (const auto& e : track->elements())
      out.push_back(ep::make_command(ep::SetElementMutedParams{track->id(), e.id(), true}));
    if (out.empty()) return refuse(a.kind, "track " + *id + " holds nothing to mute");
    return with_edits(std::move(out));
  }
  if (t == "seek_to") {
    auto it = a.params.find("time");
    if (it != a.params.end() && it->second.is_number())
      return with_page({{"action", "seek"}, {"timeTicks", std::max<Ticks>(0, std::llround(it->second.get<double>() * 1e6))}});
  }
  return refuse(a.kind, t + " has no editor command");
}

}  // namespace agent_dispatch::edits
