#include "desktop/shutdown.h"

#include <chrono>

#include "commands/preview_commands.h"
#include "commands/export_commands.h"
#include "commands/proxy_commands.h"
#include "frame-render/frame_renderer.h"
#include "desktop/sidecars.h"
#include "export-pipeline/queue_dispatcher.h"

namespace desktop {
namespace fs = std::filesystem;

void terminate_child(SidecarChild child, const std::string& label) {
  local_ai::terminate_child(std::move(child), label, local_ai::Timings{}, local_ai::Log::standard(), std::nullopt);
}

void stop_sidecars(AppState& state, const App& app) {
  auto s = sidecar_services(state, app);
  local_ai::stop_sidecars(s, llama_reap_input(app.env, state.models_dir));
}

void reap_llama_server(const Env& env, const std::optional<fs::path>& models_dir) {
  local_ai::reap_llama_server(llama_reap_input(env, models_dir));
}

namespace {
// Preview renderers taken out of use at exit. Never destroyed: their GPU contexts go with the
// process, not in a destructor running beside the GPU library's own clean-up.
std::vector<std::shared_ptr<FrameRenderer>>* retired_renderers = nullptr;
}  // namespace

void stop_renders(AppState& state) {
  // Direct exports are not resumed: their encoders go and their partial files with them.
  stop_export_jobs(state, std::chrono::seconds(5));
  if (state.render_queue) export_pipeline::stop_render_queue(*state.render_queue, std::chrono::seconds(10));
  stop_render_inits(std::chrono::seconds(30));  // a first start compiles the first frame's shaders: it can take a while
  auto slot = state.render_state.lock();  // waits for the frame in progress
  if (slot.poisoned() || !*slot) return;
  if (!retired_renderers) retired_renderers = new std::vector<std::shared_ptr<FrameRenderer>>();
  retired_renderers->push_back(std::move(*slot));
  slot->reset();
  state.renderer_stored.store(false);
}

namespace {
// Stops the children, then lets a launch between its spawn and its second look stop its own
// before the process goes on to end.
void stop_and_wait(AppState& state, const App& app) {
  stop_sidecars(state, app);
  state.sidecar_support.launches.wait_idle(state.sidecar_support.timings.exit_launch_wait);
  join_launch_threads(state.sidecar_support.timings.exit_launch_wait);
}
}  // namespace

void handle_run_event(const App& app, RunEvent) {
  shutting_down.store(true);
  if (auto state = try_app_state(app)) {
    // A proxy ffmpeg reads its source, not our pipe: it would run on and leave a partial file.
    stop_proxy_jobs(*state, std::chrono::seconds(5));
    stop_renders(*state);
    stop_and_wait(*state, app);
  } else {
    reap_llama_server(app.env, std::nullopt);
  }
}

void handle_window_destroyed(const App& app) {
  if (auto state = try_app_state(app)) stop_and_wait(*state, app);
}

}  // namespace desktop
