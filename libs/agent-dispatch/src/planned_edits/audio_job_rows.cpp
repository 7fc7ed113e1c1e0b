// The local audio jobs (stem separation, voice isolation, the voice changer, a new mix of the
// stems), carried out to a result in the project. Each runs in passes over the step's job
// answers: the media list (when the sound is a clip's), the job itself, the import of the files
// it wrote into the project's media, then the placing as one step. The stems and the isolated
// voice go on audio tracks under the clip and its own sound is muted; a changed voice replaces
// the clip's sound; a mix of stems, or the result of a file that is no clip, lands at the playhead.
#include <algorithm>
#include <cmath>

#include "editor-commands/timing.h"
#include "support.h"

namespace agent_dispatch::edits {
namespace {
using json::Value;

// The file a local audio job reads: a file of the project's media, the clip's own (the clip the
// plan names, else the selected one) or the one the plan names by its path or media id. The
// media list is read first, then the job runs on that file: a file elsewhere on the computer is
// not the project's to change, and what the job writes beside its input stays in the project's
// media folder.
}  // namespace

json::Result<std::optional<ProjectFile>> project_media_file(std::string_view kind, const EditScope& s,
                                                             const ParamMap& params, PlannedEdits& look_up) {
  auto path = param_text(params, "audioPath");
  if (!path) path = param_text(params, "elementId");
  std::optional<Located> clip;
  if (path) clip = locate(s, *path);
  else if (s.context.selectedElementId) clip = locate(s, *s.context.selectedElementId, s.context.selectedTrackId);
  if (!path && !clip) return refuse(kind, "select the clip whose sound to work on, or name it");
  std::optional<std::string> media;
  if (clip) {
    if (const auto* v = clip->element->visual(); v && clip->element->type() == ElementKind::Video) media = v->mediaId;
    if (const auto* au = std::get_if<project_model::AudioElement>(&clip->element->kind)) media = au->mediaId;
    if (!media || media->empty()) return refuse(kind, clip->element->name() + " has no sound of its own to work on");
  }
  if (s.project.metadata.id.empty()) return refuse(kind, "the project has no id to find its media under");
  if (!s.context.results || s.context.results->empty()) {
    look_up = with_job({"load_project_media_index", Value{{"projectId", s.project.metadata.id}}, "edits"});
    return std::optional<ProjectFile>();
  }
  const Value& list = s.context.results->front();
  if (list.is_array()) {
    for (const Value& entry : list) {
      if (!entry.is_object() || !entry.contains("localPath") || !entry["localPath"].is_string()) continue;
      const std::string& file = entry["localPath"].get_ref<const std::string&>();
      const std::string id = entry.value("id", std::string());
      if (media ? id == *media : (id == *path || file == *path))
        return std::optional<ProjectFile>(ProjectFile{clip, file, 1});
    }
  }
  if (!media) return refuse(kind, *path + " is not a file of this project's media; import it in the media panel first");
  return refuse(kind, "the file of " + clip->element->name() + " is missing from the project's media");
}

namespace {

// The job on the file, its answer going on to the import.
PlannedJob job_on(const std::string& t, const ParamMap& params, const std::string& file) {
  if (t == "set_stem_mix") {
    auto it = params.find("gains");
    Value gains = it != params.end() && it->second.is_object() ? it->second : Value::object();
    return {t, Value{{"stemsDir", file}, {"gains", std::move(gains)}}, "edits"};
  }
  if (t != "apply_voice_changer") return {t, Value{{"audioPath", file}}, "edits"};
  Value request = Value::object();
  for (const char* k : {"preset", "pitchSemitones", "formant", "tone"}) {
    if (auto it = params.find(k); it != params.end()) request[k] = it->second;
  }
  return {t, Value{{"audioPath", file}, {"request", std::move(request)}}, "edits"};
}

struct ResultFile {
  std::string path, label;
};

// The files the job's answer names: the stems in the order the mix reads them (vocals, drums,
// bass, other, then any other the model made, by name), the isolated voice, or the one file the
// voice changer or the mix wrote.
std::vector<ResultFile> result_files(const std::string& t, const Value& answer) {
  std::vector<ResultFile> out;
  if (!answer.is_object()) return out;
  auto text_of = [&](const char* key) {
    auto it = answer.find(key);
    return it != answer.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  if (t == "separate_stems") {
    auto stems = answer.find("stems");
    if (stems == answer.end() || !stems->is_object()) return out;
    std::vector<std::string> names;
    for (const auto& [name, path] : stems->items())
      if (path.is_string() && !path.get<std::string>().empty()) names.push_back(name);
    static constexpr std::string_view kOrder[] = {"vocals", "drums", "bass", "other"};
    auto rank = [](const std::string& n) {
      return static_cast<std::size_t>(std::find(std::begin(kOrder), std::end(kOrder), n) - std::begin(kOrder));
    };
    std::stable_sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) {
      return rank(a) != rank(b) ? rank(a) < rank(b) : a < b;
    });
    for (const std::string& n : names) out.push_back({(*stems)[n].get<std::string>(), n});
    return out;
  }
  const std::string path = text_of(t == "isolate_voice" ? "vocalsPath" : "outputPath");
  if (path.empty()) return out;
  const char* label = t == "isolate_voice" ? "voice" : t == "set_stem_mix" ? "stem mix" : "voice changed";
  out.push_back({path, label});
  return out;
}

// The file's name without its folder and extension.
std::string base_name(const std::string& path) {
  std::string name = path.substr(path.find_last_of('/') + 1);
  const auto dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

struct Imported {
  std::string id;
  Ticks duration = 0;  // 0: unknown
};

// The media the imports brought in, from their answers.
std::vector<Imported> imported(const std::vector<Value>& answers, std::size_t from) {
  std::vector<Imported> out;
  for (std::size_t i = from; i < answers.size(); ++i) {
    const Value& r = answers[i];
    if (!r.is_object() || !r.contains("assetId") || !r["assetId"].is_string()) continue;
    Imported m{r["assetId"].get<std::string>()};
    if (m.id.empty()) continue;
    const Value entry = r.value("entry", Value::object());
    auto d = entry.is_object() ? entry.find("duration") : entry.end();
    const double secs = entry.is_object() && d != entry.end() && d->is_number() ? d->get<double>() : 0;
    if (std::isfinite(secs) && secs > 0) m.duration = std::max<Ticks>(1, std::llround(secs * 1e6));
    out.push_back(m);
  }
  return out;
}

ep::EditorCommand insert_sound(Ticks start, Ticks duration, const std::string& media) {
  ep::CreateTimelineElement e{ElementKind::Audio, start, duration, media, std::nullopt};
  ep::InsertPlacement::Auto mode;
  mode.track_type = project_model::TrackType::Audio;
  return ep::make_command(ep::InsertElementParams{std::move(e), ep::InsertPlacement{mode}});
}

// The placing pass.
PlannedEditsResult place(std::string_view kind, const std::string& t, const EditScope& s,
                         const std::optional<Located>& clip, const std::vector<Imported>& media) {
  if (media.empty()) return refuse(kind, "the " + t + " result was not brought into the project's media");
  if (!clip) {
    // Nothing to line up with: the results start at the playhead together, each on an audio
    // track with room.
    const Ticks at = std::max<Ticks>(0, s.context.playheadTimeTicks);
    std::vector<ep::EditorCommand> out;
    for (const Imported& m : media) out.push_back(insert_sound(at, m.duration > 0 ? m.duration : 5'000'000, m.id));
    return with_edits(std::move(out));
  }
  const TimelineElement& e = *clip->element;
  // A sound clip whose voice changed plays the new file in its place: the file keeps the
  // source's timing, so the clip's trims and speed still hold.
  if ((t == "apply_voice_changer" || t == "set_stem_mix") && e.type() == ElementKind::Audio) {
    ep::ElementUpdatePatch patch;
    patch.trackId = clip->track_id();
    patch.elementId = clip->id();
    patch.mediaId = media.front().id;
    return with_edits({ep::make_command(ep::UpdateElementsParams{{std::move(patch)}})});
  }
  // New sounds lined up under the clip start at its start from their files' beginnings: a clip
  // that starts later into its media or plays at another speed would be out of step with them.
  if (editor_commands::trim_start_of(e) != 0 || !plays_straight(s, e))
    return refuse(kind, label(*clip) + (editor_commands::trim_start_of(e) != 0 ? " starts past its media's beginning"
                                                                                 : " plays at another speed") +
                            ", so the new sound would be out of step with it; it is in the project's media to "
                            "place by hand");
  std::vector<ep::EditorCommand> out;
  for (const Imported& m : media)
    out.push_back(insert_sound(clip->start(), m.duration > 0 ? std::min(m.duration, e.duration()) : e.duration(), m.id));
  // The clip's own sound gives way to what came out of it.
  out.push_back(ep::make_command(ep::SetElementMutedParams{clip->track_id(), clip->id(), true}));
  return with_edits(std::move(out));
}

}  // namespace

PlannedEditsResult carry_out(const LocalAudioJob& a, const EditScope& s) {
  const std::string& t = a.job_type;
  if (t != "isolate_voice" && t != "separate_stems" && t != "apply_voice_changer" && t != "set_stem_mix")
    return refuse(a.kind, t + " is no local audio job of this editor");
  ProjectFile source;
  PlannedEdits look_up;
  auto file = project_media_file(a.kind, s, a.params, look_up);
  if (!file) return json::Error{file.error()};
  if (!*file) return look_up;
  source = **file;
  const std::string input = source.path;
  const std::vector<Value> none;
  const std::vector<Value>& results = s.context.results ? *s.context.results : none;
  std::size_t used = source.answers_used;
  if (t == "set_stem_mix") {
    // The stems mixed are those of the project's file, separated first (into the program's own
    // cache), never a folder the plan names.
    if (results.size() <= used) return with_job({"separate_stems", Value{{"audioPath", source.path}}, "edits"});
    const Value& separated = results[used];
    const auto dir = separated.is_object() && separated.contains("stemsDir") && separated["stemsDir"].is_string()
                         ? separated["stemsDir"].get<std::string>() : std::string();
    if (dir.empty()) return refuse(a.kind, "the stem separation gave no stems to mix");
    ++used;
    source.path = dir;
  }
  if (results.size() <= used) return with_job(job_on(t, a.params, source.path));
  if (results.size() == used + 1) {
    const std::vector<ResultFile> files = result_files(t, results[used]);
    if (files.empty()) return refuse(a.kind, t + " gave no file");
    const std::string owner = source.clip ? source.clip->element->name() : base_name(input);
    PlannedEdits out;
    for (const ResultFile& f : files) {
      Value args{{"projectId", s.project.metadata.id}, {"path", f.path}};
      args["name"] = (owner.empty() ? base_name(f.path) : owner) + " (" + f.label + ")";
      out.run.push_back({"import_project_media_file", Value{{"args", std::move(args)}}, "edits"});
    }
    return out;
  }
  return place(a.kind, t, s, source.clip, imported(results, used + 1));
}

}  // namespace agent_dispatch::edits
