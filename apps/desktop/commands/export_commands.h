#pragma once
// The export command group: direct exports (start, poll, cancel) and the disk sink (open, write,
// close). Direct exports run the export road on a detached worker each, with a renderer of their
// own from the export renderer factory.

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "desktop/app_state.h"
#include "desktop/dispatcher.h"
#include "export-pipeline/export_config.h"
#include "export-pipeline/export_job.h"
#include "export-pipeline/export_road.h"
#include "json/json.h"

namespace desktop {

struct ExportStartArgs {
  json::Value project;
  export_pipeline::ExportConfig config;
  std::optional<std::string> sceneId;
  std::optional<std::string> outputPath;
  std::map<std::string, std::string> mediaPaths;
  bool includeAudio = false;
  std::optional<std::string> audioWavPath;
};
ExportStartArgs read_export_start_args(json::Node n, json::Ctx c);

// The renderer every export builds on its worker thread: the frame renderer at the export's own
// size. Tests and benchmarks may put another in its place.
export_pipeline::ExportRendererFactory export_renderer_factory();
void set_export_renderer_factory(export_pipeline::ExportRendererFactory factory);
// The folder where direct exports note their partial files while they run (none: not noted).
void set_export_partial_ledger(std::optional<std::filesystem::path> ledger);

// The frame renderer's own factory (export_renderer.cpp).
export_pipeline::ExportRendererFactory default_export_renderer_factory();

using ExportJobs = Guarded<std::map<std::string, std::shared_ptr<export_pipeline::ExportJobRecord>>>;

// The job's record, or none for an id never issued; the error text when the registry is
// poisoned.
json::Result<std::shared_ptr<export_pipeline::ExportJobRecord>> find_export_job(ExportJobs& jobs,
                                                                                const std::string& id);

// The id of a direct export still running whose output is path (the registry locked by the
// caller).
std::optional<std::string> direct_export_writing_to(
    const std::map<std::string, std::shared_ptr<export_pipeline::ExportJobRecord>>& jobs, const std::string& path);

// "An export is running. Quit and stop it?" while a direct export or a queued job runs, else
// none.
std::optional<std::string> running_export_question(AppState& state);

// At exit: cancels every running direct export and waits (up to `wait`) until their encoders
// are gone and their partial files removed. They are not resumed.
void stop_export_jobs(AppState& state, std::chrono::milliseconds wait);

Answer export_start_command(CommandContext& c);
Answer export_poll_command(CommandContext& c);
Answer export_cancel_command(CommandContext& c);
Answer export_file_open_command(CommandContext& c);
Answer export_file_write_command(CommandContext& c);
Answer export_file_close_command(CommandContext& c);

}  // namespace desktop
