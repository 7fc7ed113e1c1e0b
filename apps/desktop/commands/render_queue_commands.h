#pragma once
// The render-queue command group: the enqueue arguments and their reader, the four command
// bodies, the publisher of "render-queue:update", and the start of the queue's dispatcher.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/app_state.h"
#include "desktop/dispatcher.h"
#include "export-pipeline/render_queue.h"
#include "json/json.h"

namespace desktop {

struct EnqueueJobSpec {
  json::Value project;
  export_pipeline::ExportConfig config;
  std::optional<std::string> sceneId;
  std::optional<std::string> outputPath;
  std::map<std::string, std::string> mediaPaths;
  bool includeAudio = false;
  std::optional<std::string> audioWavPath;
  std::optional<std::string> label;
};
struct EnqueueExportArgs {
  std::vector<EnqueueJobSpec> jobs;
};
EnqueueExportArgs read_enqueue_export_args(json::Node n, json::Ctx c);

// The event "render-queue:update" with one job's compact snapshot; failures are dropped.
void emit_render_queue_update(const AppHandle& app, const export_pipeline::RenderJobSnapshot& snapshot);

// What runs a queued job in this program: the export road with the export renderer factory.
export_pipeline::RenderJobExecutor render_queue_executor(const AppHandle& app);
// Starts the one dispatcher thread of the process with the publisher of this application.
void start_render_queue(const AppHandle& app, std::shared_ptr<export_pipeline::RenderQueue> queue);

Answer enqueue_export_command(CommandContext& c);
Answer list_render_queue_command(CommandContext& c);
Answer cancel_render_job_command(CommandContext& c);
Answer clear_completed_command(CommandContext& c);

}  // namespace desktop
