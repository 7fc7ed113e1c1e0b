#pragma once
// The render queue's job executor: the export road run for one queued job, its inputs taken from
// the job and its reports going to the job's progress callback.

#include <cstdint>

#include "compositor-records/expected.h"
#include "export-pipeline/export_road.h"
#include "export-pipeline/render_queue.h"

namespace export_pipeline {

// The road's input for a job: its scene, or the project's current scene when it names none.
ExportRoadInput queued_export_input(const RenderJob& job);

compositor::Expected<std::uint64_t, ExportError> run_queued_export(const RenderJob& job,
                                                                   const ExportRendererFactory& renderer_factory,
                                                                   const CancelProbe& is_canceled,
                                                                   const ProgressReport& report);

// How a run ends for the queue: a stop on the cancel flag is canceled, every other error fails
// the job with its display text.
RenderJobOutcome queue_outcome(const compositor::Expected<std::uint64_t, ExportError>& result);

// The executor of a queue; the factory is asked for each job's renderer.
RenderJobExecutor queued_export_executor(std::function<ExportRendererFactory()> renderer_factory);

}  // namespace export_pipeline
