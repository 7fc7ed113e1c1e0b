#include "commands/render_queue_commands.h"

#include <iostream>
#include <system_error>
#include <thread>

#include "commands/export_commands.h"
#include "desktop/args.h"
#include "export-pipeline/encoder_args.h"
#include "export-pipeline/export_preflight.h"
#include "project-model/project.h"
#include "export-pipeline/queue_dispatcher.h"
#include "export-pipeline/queue_operations.h"
#include "export-pipeline/queued_export.h"
#include "json/fields.h"

namespace desktop {
namespace ep = export_pipeline;
using json::Ctx;
using json::Field;
using json::Node;
using P = json::Presence;

namespace {
using namespace json::fields;

using JS = EnqueueJobSpec;
constexpr Field<JS> kSpecFields[] = {
    {"project", P::Required, Any<&JS::project>},
    {"config", P::Required, [](JS& r, Node n, Ctx c) { r.config = ep::read_export_config(n, c); }},
    {"sceneId", P::Optional, S<&JS::sceneId>},
    {"outputPath", P::Optional, S<&JS::outputPath>},
    {"mediaPaths", P::Defaulted,
     [](JS& r, Node n, Ctx c) { r.mediaPaths = json::read_map(n, c, json::read_string); }},
    {"includeAudio", P::Defaulted, B<&JS::includeAudio>},
    {"audioWavPath", P::Optional, S<&JS::audioWavPath>},
    {"label", P::Optional, S<&JS::label>},
};
constexpr json::Record<JS> kSpec{"EnqueueJobSpec", kSpecFields};

EnqueueJobSpec read_spec(Node n, Ctx c) { return json::read_record(n, c, kSpec); }

constexpr Field<EnqueueExportArgs> kArgsFields[] = {
    {"jobs", P::Required,
     [](EnqueueExportArgs& r, Node n, Ctx c) { r.jobs = json::read_list(n, c, read_spec); }},
};
constexpr json::Record<EnqueueExportArgs> kArgs{"EnqueueExportArgs", kArgsFields};

ep::RenderQueue& queue_of(CommandContext& c) { return *c.state->render_queue; }

// The output folder, the WAV and the scene's media, checked when the job is queued (and again
// by the road when it runs).
std::optional<std::string> check_queued_inputs(const EnqueueJobSpec& spec, const ep::ExportConfig& config) {
  auto typed = project_model::deserialize_project_from_ref(spec.project);
  if (!typed) return std::nullopt;  // the road reports a document that does not read
  ep::ExportRoadInput in;
  in.scene_id = spec.sceneId.value_or(typed->currentSceneId);
  in.output_path = *spec.outputPath;
  in.config = config;
  in.project = spec.project;
  in.media_paths = spec.mediaPaths;
  if (auto bad = ep::check_export_inputs(in, *typed)) return bad->text();
  return std::nullopt;
}
}  // namespace

EnqueueExportArgs read_enqueue_export_args(Node n, Ctx c) { return json::read_record(n, c, kArgs); }

void emit_render_queue_update(const AppHandle& app, const ep::RenderJobSnapshot& snapshot) {
  try {
    app->emit("render-queue:update", ep::render_job_snapshot_text(snapshot));
  } catch (...) {
    // The interface can always fetch the whole list with list_render_queue.
  }
}

ep::RenderJobExecutor render_queue_executor(const AppHandle&) {
  // Asked per job, so a renderer put in place for tests serves queued jobs as well.
  return ep::queued_export_executor([] { return export_renderer_factory(); });
}

void start_render_queue(const AppHandle& app, std::shared_ptr<ep::RenderQueue> queue) {
  // Without an executor a started job could only fail; restored jobs rather stay queued.
  if (!queue->executor) return;
  // The dispatcher lives as long as the process; it does not keep the application alive.
  std::weak_ptr<App> weak = app;
  ep::RenderQueuePublisher on_update = [weak](const ep::RenderJobSnapshot& s) {
    if (auto a = weak.lock()) emit_render_queue_update(a, s);
  };
  try {
    std::thread([queue = std::move(queue), on_update = std::move(on_update)] {
      ep::render_queue_dispatcher(queue, on_update);
    }).detach();
  } catch (const std::system_error& e) {
    std::cerr << "[render-queue] failed to start the render queue dispatcher: " << e.what() << "\n";
  }
}

Answer enqueue_export_command(CommandContext& c) {
  auto args = record_arg<EnqueueExportArgs>(c.args, 0);
  if (args->jobs.empty()) return Answer::error("enqueue_export requires at least one job");
  // Every spec is checked before any is queued, and the queue takes them in one change: a batch
  // that is refused leaves none of its jobs behind to run.
  std::vector<ep::NewRenderJob> batch;
  const std::uint64_t now = ep::unix_seconds_now();
  for (std::size_t i = 0; i < args->jobs.size(); ++i) {
    EnqueueJobSpec& spec = args->jobs[i];
    ep::ExportConfig config = spec.config;
    if (spec.includeAudio) config.exportWithAudio = true;
    if (spec.audioWavPath) config.audioWavPath = spec.audioWavPath;
    if (auto e = ep::validate_export_codecs(config)) return Answer::error("unsupported export configuration: " + *e);
    if (auto e = ep::export_size_problem(config)) return Answer::error("unsupported export configuration: " + *e);
    if (spec.outputPath) {
      auto absolute = ep::absolute_output_path(*spec.outputPath);
      if (!absolute) return Answer::error(absolute.error());
      spec.outputPath = std::move(*absolute);
      if (auto e = check_queued_inputs(spec, config)) return Answer::error(*e);
      // A direct export writing there refuses the job here; a queued one does in the queue.
      auto lock = c.state->export_jobs.lock();
      if (lock.poisoned()) return Answer::error(kExportJobsPoisoned);
      if (auto other = direct_export_writing_to(*lock, *spec.outputPath))
        return Answer::error(ep::output_taken_text(*other, *spec.outputPath));
    }
    ep::RenderJob job;
    job.id = ep::render_job_id(spec.project, now, i);
    job.label = std::move(spec.label);
    job.project = std::move(spec.project);
    job.sceneId = std::move(spec.sceneId);
    job.config = std::move(config);
    if (spec.outputPath) job.outputPath = std::move(*spec.outputPath);
    job.mediaPaths = std::move(spec.mediaPaths);
    job.enqueuedAt = now;
    batch.push_back({std::move(job), !spec.outputPath});
  }
  auto ids = ep::enqueue_render_jobs(queue_of(c), std::move(batch));
  if (!ids) return Answer::error(ids.error());
  std::string out;
  json::Writer w(out);
  w.open_array();
  for (const auto& id : *ids) w.str(id);
  w.close_array();
  return Answer::json(std::move(out));
}

Answer list_render_queue_command(CommandContext& c) {
  auto jobs = ep::list_render_jobs(queue_of(c));
  if (!jobs) return Answer::error(jobs.error());
  std::string out;
  json::Writer w(out);
  w.open_array();
  for (const auto& s : *jobs) ep::write_render_job_snapshot(w, s);
  w.close_array();
  return Answer::json(std::move(out));
}

Answer cancel_render_job_command(CommandContext& c) {
  auto r = ep::cancel_render_job(queue_of(c), arg<std::string>(c.args, 0));
  if (!r) return Answer::error(r.error());
  return Answer::json(*r ? "true" : "false");
}

Answer clear_completed_command(CommandContext& c) {
  auto r = ep::clear_completed_jobs(queue_of(c));
  if (!r) return Answer::error(r.error());
  return Answer::json(std::to_string(*r));
}

}  // namespace desktop
