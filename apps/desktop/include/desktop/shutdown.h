#pragma once
// Stopping the local AI services' child processes when the program ends.

#include <sys/types.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>

#include "desktop/app_state.h"
#include "desktop/env.h"
#include "desktop/platform.h"

namespace desktop {

// Raised by the run-event hook on the first exit request; never cleared.
extern std::atomic<bool> shutting_down;

// SIGTERM, up to 3 s of grace (30 checks 100 ms apart), then SIGKILL; the child is reaped in
// every case. Prints "[zephrak] Shutting down {label} (SIGTERM)..." and, when the grace ran
// out, "[zephrak] {label} did not exit within 3s of SIGTERM; killing it".
void terminate_child(SidecarChild child, const std::string& label);

// Takes each child out of its slot (inference server, media server, image sidecar, in that
// order; each slot held while its child is stopped) and stops it; then reaps an orphaned
// llama-server. Safe to call repeatedly.
void stop_sidecars(AppState& state, const Env& env);

// Where the inference code records its llama-server: a per-user directory (XDG_RUNTIME_DIR when
// absolute, else the application cache directory), never a shared temporary folder.
std::optional<std::filesystem::path> llama_pid_file(const Env& env);

// The text-model directory: GEMMA4_GGUF_DIR (trimmed, "~" expanded) or
// models_dir/"gemma-4-e2b-gguf".
std::filesystem::path text_model_dir(const Env& env, const std::filesystem::path& models_dir);

// Removes an orphaned llama-server of an earlier run: the process recorded in the pid file when
// the file is ours and the process is a llama-server of ours, and our llama-server processes
// whose arguments name the text-model directory. Signals only processes owned by this user
// whose program is llama-server. Never fails.
void reap_llama_server(const Env& env, const std::optional<std::filesystem::path>& models_dir);

// Whether /proc's argv of a process belongs to a llama-server (argv[0]'s file name) and, with a
// directory given, names that directory (or a path inside it) in one of its arguments.
bool is_llama_server_argv(const std::vector<std::string>& argv, const std::optional<std::string>& dir);

// The hooks registered with the window layer.
enum class RunEvent { ExitRequested, Exit };
void handle_run_event(const App& app, RunEvent event);
void handle_window_destroyed(const App& app);

}  // namespace desktop
