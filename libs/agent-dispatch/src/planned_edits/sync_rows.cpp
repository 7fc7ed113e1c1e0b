// Clips lined up by their sound: the files of the clips are compared on this computer and each
// clip is moved so that the same sound plays at the same moment as in the first, in one step.
#include <algorithm>
#include <cmath>

#include "editor-commands/element_ops.h"
#include "editor-commands/timing.h"
#include "support.h"

namespace agent_dispatch::edits {
namespace {
using json::Value;

bool is_sound_sync(std::string_view name) {
  return name == "sync_by_audio" || name == "sync_by_waveform" || name == "sync_clips";
}

std::optional<std::string> media_of(const TimelineElement& e) {
  if (const auto* v = e.visual(); v && e.type() == ElementKind::Video) return v->mediaId;
  if (const auto* a = std::get_if<project_model::AudioElement>(&e.kind)) return a->mediaId;
  return std::nullopt;
}

// The clips to line up: those the plan names, else every clip with sound on the scene; the
// selected one (or the first named) is the one the others follow.
std::vector<Located> clips_to_sync(const EditScope& s, const ParamMap& params) {
  std::vector<Located> out;
  for (const char* key : {"elementIds", "clipIds", "clips"}) {
    auto it = params.find(key);
    if (it == params.end() || !it->second.is_array()) continue;
    for (const Value& id : it->second) {
      if (!id.is_string()) continue;
      if (auto at = locate(s, id.get<std::string>())) out.push_back(*at);
    }
  }
  if (out.empty() && s.scene) {
    editor_commands::for_each_track(s.scene->tracks, [&](const Track& t) {
      for (const TimelineElement& e : t.elements()) {
        auto m = media_of(e);
        if (m && !m->empty()) out.push_back(Located{&e, &t});
      }
    });
  }
  if (s.context.selectedElementId) {
    auto sel = std::find_if(out.begin(), out.end(), [&](const Located& l) { return l.id() == *s.context.selectedElementId; });
    if (sel != out.end()) std::rotate(out.begin(), sel, sel + 1);
  }
  return out;
}

}  // namespace

std::optional<PlannedEditsResult> sound_sync_job(std::string_view kind, const std::string& name, const ParamMap& params,
                                                 const EditScope& s) {
  if (!is_sound_sync(name)) return std::nullopt;
  const auto clips = clips_to_sync(s, params);
  if (clips.size() < 2) return refuse(kind, "lining clips up by their sound needs two clips with sound on the timeline");
  for (const Located& c : clips) {
    const auto m = media_of(*c.element);
    if (!m || m->empty()) return refuse(kind, c.element->name() + " has no sound of its own to compare");
    if (!plays_straight(s, *c.element))
      return refuse(kind, c.element->name() + " is retimed, reversed, frozen or looped, so its sound cannot be lined up");
  }
  if (s.project.metadata.id.empty()) return refuse(kind, "the project has no id to find its media under");
  if (!s.context.results || s.context.results->empty())
    return PlannedEditsResult(with_job({"load_project_media_index", Value{{"projectId", s.project.metadata.id}}, "edits"}));
  const auto& results = *s.context.results;
  if (results.size() == 1) {
    Value paths = Value::array();
    for (const Located& c : clips) {
      const std::string media = *media_of(*c.element);
      std::string file;
      if (results[0].is_array()) {
        for (const Value& entry : results[0]) {
          if (entry.is_object() && entry.value("id", std::string()) == media && entry.contains("localPath") &&
              entry["localPath"].is_string())
            file = entry["localPath"].get<std::string>();
        }
      }
      if (file.empty()) return refuse(kind, "the file of " + c.element->name() + " is missing from the project's media");
      paths.push_back(file);
    }
    return PlannedEditsResult(with_job({"multicam_sync_offsets", Value{{"args", {{"mediaPaths", std::move(paths)}}}}, "edits"}));
  }
  const Value& answer = results[1];
  if (!answer.is_object() || !answer.contains("offsetsSeconds") || !answer["offsetsSeconds"].is_array() ||
      answer["offsetsSeconds"].size() != clips.size())
    return refuse(kind, "the comparison of the sounds gave no offsets");
  // A moment the first file holds at r plays in file k at r + offset k: clip k starts where it
  // shows that moment at the same time as the first clip does.
  const Located& first = clips.front();
  const Ticks anchor = first.start() - editor_commands::trim_start_of(*first.element);
  std::vector<Ticks> starts;
  for (std::size_t k = 0; k < clips.size(); ++k) {
    const Value& o = answer["offsetsSeconds"][k];
    if (!o.is_number() || !std::isfinite(o.get<double>()))
      return refuse(kind, "the sound of " + clips[k].element->name() + " could not be matched with " + first.element->name());
    starts.push_back(anchor + editor_commands::trim_start_of(*clips[k].element) - std::llround(o.get<double>() * 1e6));
  }
  // Nothing may start before the timeline does: all move later together.
  const Ticks earliest = *std::min_element(starts.begin(), starts.end());
  std::vector<ep::PlannedElementMove> moves;
  for (std::size_t k = 0; k < clips.size(); ++k) {
    const Ticks to = starts[k] - std::min<Ticks>(0, earliest);
    if (to != clips[k].start()) moves.push_back({clips[k].track_id(), clips[k].track_id(), clips[k].id(), to});
  }
  if (moves.empty()) return refuse(kind, "the clips' sounds are in step already");
  return PlannedEditsResult(with_edits({ep::make_command(ep::MoveElementsParams{std::move(moves), {}})}));
}

}  // namespace agent_dispatch::edits
