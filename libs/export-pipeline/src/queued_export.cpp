/*
 * Turns a queued job into the input of run_export_road, and the road's result into a job outcome.
 * queued_export_executor joins the two: each call asks the stored function for a renderer factory,
 * runs the job with it and maps the result to done, canceled or failed.
 */
#include "export-pipeline/queued_export.h"

namespace export_pipeline {

ExportRoadInput queued_export_input(const RenderJob& job) {
  ExportRoadInput in;
  in.job_id = job.id;
  // The job's own scene wins. Without one, the project's currentSceneId is taken if it is a
  // string; otherwise scene_id keeps its default.
  if (job.sceneId) {
    in.scene_id = *job.sceneId;
  } else if (job.project.is_object()) {
    // A document that does not read fails on the road's first step, before the scene matters.
    auto current = job.project.find("currentSceneId");
    if (current != job.project.end() && current->is_string()) in.scene_id = current->get<std::string>();
  }
  in.output_path = job.outputPath;
  in.config = job.config;
  in.project = job.project;
  in.media_paths = job.mediaPaths;
  return in;
}

compositor::Expected<std::uint64_t, ExportError> run_queued_export(const RenderJob& job,
                                                                   const ExportRendererFactory& renderer_factory,
                                                                   const CancelProbe& is_canceled,
                                                                   const ProgressReport& report) {
  return run_export_road(queued_export_input(job), renderer_factory, is_canceled, report);
}

RenderJobOutcome queue_outcome(const compositor::Expected<std::uint64_t, ExportError>& result) {
  if (result) return RenderJobOutcome::done(*result);
  // Cancelling arrives as an error like the others, so it has to be picked out before the general
  // case turns it into a failed job.
  if (result.error().kind == ExportErrorKind::Cancelled) return RenderJobOutcome::canceled();
  return RenderJobOutcome::failed(result.error().text());
}

RenderJobExecutor queued_export_executor(std::function<ExportRendererFactory()> renderer_factory) {
  return [renderer_factory = std::move(renderer_factory)](const RenderJob& job, const CancelProbe& is_canceled,
                                                          const ProgressReport& report) {
    return queue_outcome(run_queued_export(job, renderer_factory(), is_canceled, report));
  };
}

}  // namespace export_pipeline
