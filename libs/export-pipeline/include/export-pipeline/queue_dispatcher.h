#pragma once
// What runs the render queue: the dispatcher thread that starts queued jobs in list order, the
// job thread that runs one job and records its outcome, and the progress callback that carries
// the executor's reports into the job. Every change is published after the queue lock is
// released, one job per call.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "export-pipeline/render_queue.h"

namespace export_pipeline {

// Whole seconds since the Unix epoch; 0 when the clock reads earlier.
std::uint64_t unix_seconds_now();

// Starts a detached thread running the body; throws std::system_error when none can be made.
using JobThreadStarter = std::function<void(std::function<void()>)>;
void start_detached_thread(std::function<void()> body);

// Runs for the life of the process (returns only when the queue lock is poisoned).
void render_queue_dispatcher(std::shared_ptr<RenderQueue> queue, RenderQueuePublisher on_update,
                             JobThreadStarter start_thread = start_detached_thread);

void run_render_job(RenderJob job, std::shared_ptr<RenderQueue> queue, std::shared_ptr<std::atomic<bool>> cancel,
                    RenderQueuePublisher on_update);

// Applies one report to the job with that id and publishes it; never writes the file.
void update_render_job_status(RenderQueue& queue, const std::string& job_id, const RenderQueuePublisher& on_update,
                              const RenderProgress& report);

// For the end of the process: starts nothing more, asks every running job to stop, and waits up
// to `wait` for their threads to let go of the renderer and the encoder. The stopped jobs keep
// their running record (in memory and in the file) so the next start runs them again. True when
// no job is running any more.
bool stop_render_queue(RenderQueue& queue, std::chrono::milliseconds wait);

}  // namespace export_pipeline
