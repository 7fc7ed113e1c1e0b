#include "desktop/setup.h"

#include <sys/stat.h>

#include <chrono>
#include <iostream>
#include <system_error>
#include <thread>

#include "commands/export_commands.h"
#include "commands/proxy_commands.h"
#include "commands/preview_commands.h"
#include "commands/render_queue_commands.h"
#include "desktop/bootstrap.h"
#include "desktop/dirs.h"
#include "desktop/files.h"
#include "desktop/local_commands.h"
#include "desktop/shutdown.h"
#include "durable-files/atomic_write.h"
#include "export-pipeline/encoder_process.h"
#include "export-pipeline/partial_ledger.h"
#include "export-pipeline/render_queue.h"
#include "export-pipeline/render_queue_lock.h"

namespace desktop {
namespace fs = std::filesystem;

json::Result<RunPaths> resolve_config_paths(const Env& env) {
  RunPaths p;
  auto config = app_config_dir(env);
  if (!config) return json::Error{std::string("Failed to resolve app config dir: ") + kUnknownPath};
  p.config_dir = *config;
  p.config_path = *config / "config.json";
  if (auto legacy = local_cache_dir(env)) p.legacy_config = *legacy / "config.json";
  // The queue is kept with the application's data: a cache directory may be emptied at any
  // time, and queued exports must survive that.
  if (auto data = app_data_dir(env)) p.queue_path = *data / "render-queue.json";
  return p;
}

json::Result<fs::path> resolve_models_dir(const Env& env) {
  if (auto cache = local_cache_dir(env)) {
    fs::path local = *cache / "models";
    struct stat st;
    if (::stat(local.c_str(), &st) == 0) return local;
  }
  auto data = app_data_dir(env);
  if (!data) return json::Error{std::string("Failed to resolve app data dir: ") + kUnknownPath};
  return *data / "models";
}

json::Result<RunPaths> resolve_run_paths(const Env& env) {
  auto p = resolve_config_paths(env);
  if (!p) return p;
  auto models = resolve_models_dir(env);
  if (!models) return json::Error{models.error()};
  p->models_dir = std::move(models).value();
  return p;
}

void merge_legacy_settings(AppConfig& record, const AppConfig& legacy) {
  for (const auto& [service, key] : legacy.api_keys) {
    if (!key.empty() && record.api_keys.count(service) == 0) record.api_keys.emplace(service, key);
  }
  record.local_tts_enabled = legacy.local_tts_enabled;
  record.local_image_gen_enabled = legacy.local_image_gen_enabled;
}

fs::path legacy_merge_marker(const RunPaths& paths) { return paths.config_dir / "legacy-settings-merged"; }

AppConfig load_merge_and_save_settings(const RunPaths& paths, std::ostream& out, std::ostream& err) {
  // A save killed half-way leaves a temporary file that may hold every API key.
  durable::remove_stale_temp_files(paths.config_path);
  LoadedConfig loaded = load_app_config_checked(paths.config_path);
  if (loaded.state == ConfigFileState::Unreadable) {
    // The file may still hold the user's keys: keep it where the user can recover them.
    if (auto aside = keep_unreadable_config(paths.config_path)) {
      err << "[zephrak] Settings file " << paths.config_path.string()
          << " could not be read; kept it as " << aside->string() << " and started from defaults\n";
    } else {
      err << "[zephrak] Settings file " << paths.config_path.string()
          << " could not be read and could not be kept aside; started from defaults\n";
    }
  }
  AppConfig record = std::move(loaded.config);
  struct stat st;
  fs::path marker = legacy_merge_marker(paths);
  bool merge = paths.legacy_config != paths.config_path && ::stat(paths.legacy_config.c_str(), &st) == 0 &&
               ::stat(marker.c_str(), &st) != 0;
  if (merge) merge_legacy_settings(record, load_app_config(paths.legacy_config));
  if (auto e = save_app_config(paths.config_path, record)) {
    err << "[zephrak] Could not persist config at " << paths.config_path.string() << ": " << *e << "\n";
  } else if (merge) {
    // Once merged, the older file no longer overrides what the user chooses here.
    if (auto e2 = write_file_atomic(marker, "", 0600))
      err << "[zephrak] Could not record the settings merge at " << marker.string() << ": " << *e2 << "\n";
  }
  (void)out;
  return record;
}

std::vector<export_pipeline::RenderJob> restore_render_queue(const std::optional<fs::path>& path) {
  if (!path) return {};
  durable::remove_stale_temp_files(*path);
  auto loaded = export_pipeline::load_queue_store_checked(*path);
  if (loaded.state == export_pipeline::QueueFileState::Unreadable) {
    // One damaged byte must not lose every queued job with its project: keep the file aside.
    export_pipeline::keep_unreadable_queue_store(*path, std::cerr);
    return {};
  }
  if (loaded.state != export_pipeline::QueueFileState::Loaded) return {};
  export_pipeline::requeue_interrupted(loaded.store.jobs);
  // No job runs yet, so a partial file beside any output was left by a killed program.
  export_pipeline::remove_job_partials(loaded.store.jobs);
  return std::move(loaded.store.jobs);
}

std::shared_ptr<export_pipeline::RenderQueue> open_render_queue(const std::optional<fs::path>& path,
                                                                export_pipeline::RenderJobExecutor executor) {
  namespace ep = export_pipeline;
  if (!path) return std::make_shared<ep::RenderQueue>(std::vector<ep::RenderJob>{}, path, std::move(executor), 1);
  ep::QueueRunAttempt run = ep::take_queue_run_lock(*path);
  if (run.error) std::cerr << "[render-queue] " << *run.error << "; running the queue without its lock\n";
  if (run.lock || run.error) {
    auto queue = std::make_shared<ep::RenderQueue>(restore_render_queue(path), path, std::move(executor), 1);
    queue->lock()->run_lock = std::move(run.lock);
    return queue;
  }
  // Another process runs the queue: its jobs are read as stored, and nothing of them (their
  // partials, the store's temporary file, a damaged store) is touched from here.
  auto loaded = ep::load_queue_store_checked(*path);
  std::vector<ep::RenderJob> jobs;
  if (loaded.state == ep::QueueFileState::Loaded) jobs = std::move(loaded.store.jobs);
  auto queue = std::make_shared<ep::RenderQueue>(std::move(jobs), std::nullopt, std::move(executor), 1);
  queue->lock()->run_elsewhere = ep::queue_run_elsewhere_text(run.runner);
  return queue;
}

bool take_over_render_queue(export_pipeline::RenderQueue& queue, const fs::path& path) {
  namespace ep = export_pipeline;
  ep::QueueRunAttempt run = ep::take_queue_run_lock(path);
  if (!run.lock) return false;
  std::vector<ep::RenderJob> jobs = restore_render_queue(path);
  auto lock = queue.lock();
  if (lock.poisoned()) return false;
  lock->jobs = std::move(jobs);
  lock->store_path = path;
  lock->run_lock = std::move(run.lock);
  lock->run_elsewhere.reset();
  return true;
}

namespace {
void show_and_focus(const App& app) {
  if (!app.platform) return;
  if (auto w = app.platform->window("main")) {
    w->show();
    w->focus();
  }
}
}  // namespace

std::optional<std::string> setup_app(const AppHandle& app, const SetupOptions& options) {
  auto paths = resolve_config_paths(app->env);
  if (!paths) return paths.error();
  remove_old_temp_media(app->env);
  remove_stale_proxy_partials(app);
  AppConfig settings = load_merge_and_save_settings(*paths, std::cout, std::cerr);
  // The models directory only after the settings are saved: a missing data directory ends the
  // start, but the settings have been written back by then.
  auto models = resolve_models_dir(app->env);
  if (!models) return models.error();
  paths->models_dir = std::move(models).value();
  std::cout << "[zephrak] Config: " << paths->config_path.string() << " | Models: " << paths->models_dir.string()
            << "\n";
  if (paths->queue_path) {
    const fs::path ledger = paths->queue_path->parent_path() / "export-partials";
    export_pipeline::remove_noted_partials(ledger);
    set_export_partial_ledger(ledger);
    // The sound and video intermediates of exports whose program was killed.
    export_pipeline::remove_stale_intermediates(export_pipeline::export_temp_dir());
  }
  {
    std::weak_ptr<App> weak = app;
    app->close_question = [weak]() -> std::optional<std::string> {
      auto a = weak.lock();
      auto state = a ? try_app_state(*a) : nullptr;
      if (!state) return std::nullopt;
      return running_export_question(*state);
    };
  }
  auto queue = open_render_queue(paths->queue_path, render_queue_executor(app));
  const bool run_elsewhere = queue->lock()->run_elsewhere.has_value();
  // Headless runs too: a probe runs queued jobs as the program does, unless another process
  // runs them.
  if (!run_elsewhere) start_render_queue(app, queue);
  if (run_elsewhere && !options.headless) {
    // The window outlives the probe that ran the queue when it started: it takes the queue over
    // once that one has ended.
    std::weak_ptr<App> weak = app;
    try {
      std::thread([weak, queue, path = *paths->queue_path] {
        for (;;) {
          std::this_thread::sleep_for(std::chrono::seconds(2));
          auto a = weak.lock();
          if (!a) return;
          if (take_over_render_queue(*queue, path)) return start_render_queue(a, queue);
        }
      }).detach();
    } catch (const std::system_error& e) {
      std::cerr << "[render-queue] cannot wait to take the render queue over: " << e.what() << "\n";
    }
  }
  BootstrapInput input{app, std::move(settings), paths->models_dir, paths->config_path, queue};
  if (options.headless) {
    BootstrapOptions b;
    b.reap_leftovers = options.sidecars;
    b.start_sidecars = options.sidecars;
    if (!bootstrap_local_services(std::move(input), b)) return std::string("App is shutting down");
    return std::nullopt;
  }
  show_and_focus(*app);
  unsigned delay = options.delayed_window_seconds;
  std::thread([app, delay] {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(delay);
    while (std::chrono::steady_clock::now() < until) std::this_thread::sleep_until(until);
    if (app->platform) app->platform->run_on_main([app] { show_and_focus(*app); });
  }).detach();
  std::thread([input = std::move(input)]() mutable {
    AppHandle started = input.app;
    if (bootstrap_local_services(std::move(input))) start_preview_warm_up(started);
  }).detach();
  return std::nullopt;
}

}  // namespace desktop
