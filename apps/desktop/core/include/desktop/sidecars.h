#pragma once
// The application's side of the local AI services: the services view over the state, where the
// record of our children lives, and the launch threads of start-up.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>

#include "desktop/app_state.h"
#include "desktop/env.h"
#include "desktop/platform.h"
#include "local-ai/services.h"
#include "local-ai/shutdown.h"

namespace desktop {

// The services view of the registered state (the state and app must outlive it).
local_ai::Services sidecar_services(AppState& state, const App& app);

// The private per-user folder of the pid file and the child record: XDG_RUNTIME_DIR/zephrak
// when XDG_RUNTIME_DIR is absolute, else the application cache directory.
std::optional<std::filesystem::path> sidecar_runtime_dir(const Env& env);
std::optional<std::filesystem::path> sidecar_record_path(const Env& env);
// Where the inference code records its llama-server: in that folder, never a shared temporary one.
std::optional<std::filesystem::path> llama_pid_file(const Env& env);

// What the state's sidecar support starts with in the program.
void init_sidecar_support(local_ai::Support& support, const Env& env);

// The llama-server reaper's input; without a models directory there is no sweep.
local_ai::LlamaReapInput llama_reap_input(const Env& env, const std::optional<std::filesystem::path>& models_dir);

// The inference launch thread always, the media one when wanted (else the notice line).
void start_launch_threads(const AppHandle& app, const std::shared_ptr<AppState>& state, bool media_wanted);
// At exit, after the children are stopped: joins the launch threads once all have returned
// (within limit), else leaves them running as they are.
void join_launch_threads(std::chrono::milliseconds limit);

}  // namespace desktop
