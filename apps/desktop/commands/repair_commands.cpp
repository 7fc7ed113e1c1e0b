/*
 * Renders a filtered copy of a project's media file and records it in the project as a new entry.
 * The command finds the original, probes it and builds the filter graph before it registers a job,
 * so a refused request leaves no job behind. The render then runs through the runtime's
 * run_blocking, sending progress events and watching the job's cancel flag. The cancel command
 * reaches that flag through the one job registry both commands share.
 */
#include "commands/repair_commands.h"

#include "commands/media_download_commands.h"

#include "commands/cancellable_job.h"

#include <algorithm>

#include "audio-ml/job_registry.h"
#include "desktop/args.h"
#include "desktop/dirs.h"
#include "desktop/runtime.h"
#include "json/fields.h"
#include "video-decode/probe.h"
#include "video-decode/repair_render.h"
#include "media-library/media_storage.h"

namespace desktop {
namespace fs = std::filesystem;
namespace ml = media_library;
namespace md = video_decode;
using json::Ctx;
using json::Node;
using P = json::Presence;
using namespace json::fields;

namespace {
using RA = RenderRepairedMediaArgs;
// filterKind and params are read here without judging their content; repair_filter_graph accepts
// or refuses them later.
constexpr json::Field<RA> kRenderRepairFields[] = {
    {"projectId", P::Required, S<&RA::projectId>},
    {"mediaId", P::Required, S<&RA::mediaId>},
    {"filterKind", P::Required, S<&RA::filterKind>},
    {"params", P::Defaulted, [](RA& r, Node n, Ctx c) { r.params = json::read_any(n, c); }},
    {"jobId", P::Optional, S<&RA::jobId>},
};
constexpr json::Record<RA> kRenderRepairRecord{"RenderRepairedMediaArgs", kRenderRepairFields};

// The running renders by id; a cancel sets the flag the render watches.
audio_ml::JobRegistry& repair_jobs() {
  // Built on the first call and shared by every later one; C++ makes this initialisation safe
  // between threads.
  static audio_ml::JobRegistry jobs;
  return jobs;
}

const char* done_word(std::string_view kind) {
  if (kind == "denoise") return "denoised";
  if (kind == "deflicker") return "deflickered";
  // Any other kind ends here, so this relies on the filter graph having been built for the kind
  // first.
  return "stabilised";
}

std::string stem_of(const std::string& name) {
  const auto dot = name.rfind('.');
  // Only the last extension goes: "clip.v2.mov" gives "clip.v2". A name whose only dot comes
  // first, such as ".mov", stays whole.
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

void emit_progress(const AppHandle& app, const std::string& job_id, double progress) {
  std::string out;
  json::Writer w(out);
  w.open_object().key("jobId").str(job_id).key("progress").f64(progress).close_object();
  app->emit("repair:progress", std::move(w.out()));
}


}  // namespace

json::Result<ml::MediaManifestEntry> project_media_entry(const AppHandle& app, const std::string& project_id,
                                                           const std::string& media_id) {
  const ml::DataDir data = app_data_dir(app->env);
  auto entries = ml::list_project_media(data, project_id);
  if (!entries) return json::Error{entries.error()};
  auto it = std::find_if(entries->begin(), entries->end(), [&](const auto& e) { return e.id == media_id; });
  if (it == entries->end()) return json::Error{"no media " + media_id + " in the project"};
  auto path = ml::resolve_project_media_path(data, it->localPath);
  if (!path) return json::Error{path.error()};
  // The path is resolved in a copy, so callers can open localPath directly while the listed entry
  // keeps its stored form.
  ml::MediaManifestEntry out = *it;
  out.localPath = path->string();
  return out;
}

RenderRepairedMediaArgs read_render_repaired_media_args(Node n, Ctx c) {
  return json::read_record(n, c, kRenderRepairRecord);
}

Answer render_repaired_media_command(CommandContext& c) {
  const RA& a = *record_arg<RA>(c.args, 0);
  const ml::DataDir data = app_data_dir(c.app->env);
  // Listing the folder first also makes this process's clean-up of killed writes there happen
  // now, before the render's own temporary file exists.
  auto original = project_media_entry(c.app, a.projectId, a.mediaId);
  if (!original) return Answer::error(original.error());
  const fs::path source = original->localPath;
  auto info = md::probe_media(source.string());
  if (!info) return Answer::error(info.error());
  // The graph depends on the frame size, which is why the source is probed first.
  auto graph = md::repair_filter_graph(a.filterKind, a.params, md::RepairFrameSize{info->width, info->height});
  if (!graph) return Answer::error(graph.error());
  auto dir = ml::project_media_dir(data, a.projectId);
  if (!dir) return Answer::error(dir.error());

  auto job = CancellableJob::start(repair_jobs(), a.jobId, "repair", "repair job");
  if (!job) return Answer::error(job.error());
  const std::string job_id = (*job)->id();
  // This points into the job, so the job must stay in scope until the render has returned.
  const std::atomic<bool>* cancel = &(*job)->cancelled();

  const std::string asset_id = ml::new_asset_id();
  const fs::path out = *dir / (asset_id + ".mp4");
  AppHandle app = c.app;
  md::RepairRender render{source, out, *graph, info->duration};
  Runtime& runtime = app->runtime ? *app->runtime : Runtime::shared();
  // Two layers of failure come back: the outer one when the work could not be run, the inner one
  // with the render's own error text. An empty inner value means success.
  auto ran = runtime.run_blocking([&]() -> std::optional<std::string> {
    return md::render_repair(render, *cancel, [&](double p) { emit_progress(app, job_id, p); });
  });
  if (!ran) return Answer::error(ran.error());
  if (*ran) return Answer::error(**ran);

  ml::MediaManifestEntry entry;
  entry.id = asset_id;
  // "beach.mov" with "denoise" becomes "beach (denoised).mp4".
  entry.name = stem_of(original->name) + " (" + done_word(a.filterKind) + ").mp4";
  entry.type = "video";
  entry.mimeType = "video/mp4";
  entry.hasAudio = original->hasAudio;
  // Size, duration and frame rate come from the rendered file, not the original. If this probe
  // fails, the entry is still recorded with those fields at their defaults.
  if (auto made = md::probe_media(out.string())) {
    entry.width = made->width;
    entry.height = made->height;
    entry.duration = made->duration;
    if (made->fps > 0) entry.fps = made->fps;
  }
  return recorded_project_media(data, a.projectId, std::move(entry), out, job_id);
}

Answer cancel_repaired_media_command(CommandContext& c) {
  auto found = repair_jobs().cancel(arg<std::string>(c.args, 0));
  if (!found) return Answer::error(found.error());
  return Answer::json(*found ? "true" : "false");
}

}  // namespace desktop
