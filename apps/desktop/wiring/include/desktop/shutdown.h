#pragma once
// Stopping the local AI services' child processes when the program ends.

#include <sys/types.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "desktop/app_state.h"
#include "desktop/env.h"
#include "desktop/platform.h"
#include "desktop/shutting_down.h"
#include "desktop/sidecars.h"

namespace desktop {

// SIGTERM, up to 3 s of grace (30 checks 100 ms apart), then SIGKILL through the child's
// handle; the child is reaped in every case. Prints "[zephrak] Shutting down {label}
// (SIGTERM)..." and, when the grace ran out, "[zephrak] {label} did not exit within 3s of
// SIGTERM; killing it".
void terminate_child(SidecarChild child, const std::string& label);

// Takes each child out of its slot (inference server, media server, image sidecar, in that
// order; each slot held while its child is stopped) and stops it; then reaps an orphaned
// llama-server. Safe to call repeatedly.
void stop_sidecars(AppState& state, const App& app);

// Removes a llama-server an earlier run of ours left: the one in our pid file only when the
// record of our children still matches it, and, with a models directory, our own orphaned
// llama-server processes naming the text model's files exactly. Never fails.
void reap_llama_server(const Env& env, const std::optional<std::filesystem::path>& models_dir);

// Lets go of the GPU and the encoders before the process ends, so no render thread is still
// drawing while the GPU library is being torn down: direct exports are cancelled (up to 5 s),
// queued jobs are stopped and left to run again at the next start (up to 10 s), and the preview
// renderer is taken out of use once its frame in progress is done.
void stop_renders(AppState& state);

// The hooks registered with the window layer.
enum class RunEvent { ExitRequested, Exit };
void handle_run_event(const App& app, RunEvent event);
void handle_window_destroyed(const App& app);

}  // namespace desktop
