#pragma once
// The setup hook: directories of the run, settings (with the one-time merge of the older
// settings file), the models directory, the render queue restore, the window requests and the
// background threads that finish start-up.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "desktop/app_config.h"
#include "desktop/env.h"
#include "desktop/platform.h"
#include "export-pipeline/render_job.h"
#include "export-pipeline/render_queue.h"

namespace desktop {

struct RunPaths {
  std::filesystem::path config_dir;
  std::filesystem::path config_path;
  std::filesystem::path legacy_config;  // the older settings file
  std::filesystem::path models_dir;
  std::optional<std::filesystem::path> queue_path;  // none: the queue runs without a file
};

// The configuration directory, the config path, the older settings file and the queue file
// (models_dir left empty); error "Failed to resolve app config dir: {}".
json::Result<RunPaths> resolve_config_paths(const Env& env);
// The models directory: the local cache folder's "models" when that entry exists, else the data
// directory's; error "Failed to resolve app data dir: {}".
json::Result<std::filesystem::path> resolve_models_dir(const Env& env);
// Both of the above.
json::Result<RunPaths> resolve_run_paths(const Env& env);

// The merge of the older settings file into the record: its non-empty keys for services the
// record has no entry for, and its two local-generation flags.
void merge_legacy_settings(AppConfig& record, const AppConfig& legacy);

// The marker that the older file was merged once; later starts leave the user's choices alone.
std::filesystem::path legacy_merge_marker(const RunPaths& paths);

// Steps 2 to 4 of the hook: load, keep an unreadable file aside, merge once, save. Log lines go
// to out/err. Answers the record to use.
AppConfig load_merge_and_save_settings(const RunPaths& paths, std::ostream& out, std::ostream& err);

// The restored queue: the store's jobs with interrupted ones back to queued; empty when there is
// no file or it does not read (a file that does not read is kept as "render-queue.json.bad").
std::vector<export_pipeline::RenderJob> restore_render_queue(const std::optional<std::filesystem::path>& path);

// The process's render queue. The process that takes the queue's run lock restores it as above
// and runs it; while another process holds the lock, the queue holds the stored jobs as they are
// and refuses every change, and no dispatcher is to run it.
std::shared_ptr<export_pipeline::RenderQueue> open_render_queue(const std::optional<std::filesystem::path>& path,
                                                                export_pipeline::RenderJobExecutor executor);
// Once the process that ran the queue has ended: takes its lock, restores the store into the
// queue as open_render_queue does and lifts the refusal. False while the other still runs it.
bool take_over_render_queue(export_pipeline::RenderQueue& queue, const std::filesystem::path& path);

struct SetupOptions {
  bool headless = false;            // no window requests, no threads: the test probe
  bool sidecars = false;            // headless: still reap leftovers and launch the sidecars
  unsigned delayed_window_seconds = 8;
};

// The hook. In the program it starts the dispatcher, window and bootstrap threads and returns;
// headless, it runs the bootstrap itself and returns once the state is registered.
std::optional<std::string> setup_app(const AppHandle& app, const SetupOptions& options = {});

}  // namespace desktop
