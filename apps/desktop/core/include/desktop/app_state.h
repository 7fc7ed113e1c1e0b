#pragma once
// The one record of shared, long-lived state of the back end. Each member has its own lock;
// there is no lock over the whole record. Built once by the local-services bootstrap and
// registered with the state manager; never replaced.

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "audio-ml/job_registry.h"
#include "desktop/app_config.h"
#include "desktop/guarded.h"
#include "desktop/platform.h"
#include "editor-commands/history.h"
#include "export-pipeline/render_queue.h"
#include "local-ai/services.h"
#include "model-install/commands.h"

namespace export_pipeline {
struct ExportJobRecord;  // a direct export's shared record (export subsystem)
struct DiskSinkFile;     // a file the disk sink keeps open (export subsystem)
}  // namespace export_pipeline

namespace frame_render {
struct FrameRenderer;  // the preview renderer
}  // namespace frame_render

namespace desktop {

using frame_render::FrameRenderer;

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

// A running child process of a local AI service, owned by the slot that holds it.
using SidecarChild = process::Child;

// The settings record behind the settings lock, with saves that land in the order of the
// changes: a copy taken under the lock carries a sequence number, and a save of an older copy
// than the one already on disk is skipped.
class SettingsSlot {
 public:
  explicit SettingsSlot(AppConfig config) : config_(std::move(config)) {}
  // A copy of the record.
  AppConfig get();
  // Applies change under the lock, then saves the resulting record to path outside it.
  // Answers the save's error text; the change stays in memory either way.
  std::optional<std::string> change_and_save(const std::filesystem::path& path,
                                             const std::function<void(AppConfig&)>& change);
  // Reads under the lock.
  template <class F>
  auto read(F&& f) {
    std::lock_guard<std::mutex> hold(mutex_);
    return f(static_cast<const AppConfig&>(config_));
  }

 private:
  std::mutex mutex_;
  AppConfig config_;
  std::uint64_t changes_ = 0;
  std::mutex save_mutex_;
  std::uint64_t saved_ = 0;
};

struct AppState {
  AppState(std::filesystem::path models_dir, std::filesystem::path config_path,
           std::shared_ptr<export_pipeline::RenderQueue> render_queue, AppConfig settings,
           std::uint16_t inference_port, std::uint16_t media_port, std::uint16_t image_port)
      : models_dir(std::move(models_dir)),
        config_path(std::move(config_path)),
        render_queue(std::move(render_queue)),
        settings(std::move(settings)),
        inference_port(inference_port),
        media_port(media_port),
        image_port(image_port) {}

  const std::filesystem::path models_dir;
  const std::filesystem::path config_path;
  const std::shared_ptr<export_pipeline::RenderQueue> render_queue;
  Guarded<bool> text_model_loaded_once;
  Guarded<std::shared_ptr<FrameRenderer>> render_state;
  // What the page's frames and the frames drawn ahead at the window's start tell each other: a
  // renderer is stored (render_init need not wait for the frame that holds it), a frame is being
  // drawn ahead, and how many of the page's frames wait for the renderer (drawing ahead stands
  // back for them).
  std::atomic<bool> renderer_stored{false};
  std::atomic<bool> drawing_ahead{false};
  std::atomic<int> page_frames_waiting{0};
  std::atomic<std::int64_t> page_frame_ended_ms{0};  // the steady clock's, at the page's latest frame
  Guarded<std::map<std::string, std::shared_ptr<export_pipeline::ExportJobRecord>>> export_jobs;
  Guarded<std::map<std::string, std::shared_ptr<export_pipeline::DiskSinkFile>>> export_files;
  std::atomic<std::uint64_t> next_export_file_id{0};
  Guarded<std::map<std::string, CancelFlag>> proxy_jobs;
  audio_ml::JobRegistry audio_ml_jobs;  // with its own poison-aware lock
  // The editor histories by project id, with the editor's own poison-aware lock.
  editor_commands::EditorState editor;
  SettingsSlot settings;
  local_ai::ChildSlot inference_child;
  local_ai::ChildSlot media_child;
  local_ai::ChildSlot image_child;
  // The sidecars' timings, log, record of our children and launches in progress.
  local_ai::Support sidecar_support;
  // The model installs under way: a second call for the same one joins it.
  model_install::InstallFlights model_installs;
  const std::uint16_t inference_port;
  const std::uint16_t media_port;
  const std::uint16_t image_port;
};

// The registered record, or nothing before the bootstrap registered it.
inline std::shared_ptr<AppState> try_app_state(const App& app) { return app.state.try_get<AppState>(); }

// Fixed texts of members found poisoned.
inline constexpr const char* kRenderStatePoisoned = "render state lock poisoned";
inline constexpr const char* kExportJobsPoisoned = "export job registry lock poisoned";
inline constexpr const char* kProxyJobsPoisoned = "proxy jobs poisoned";
inline constexpr const char* kAudioMlJobsPoisoned = "audio_ml jobs poisoned";

}  // namespace desktop
