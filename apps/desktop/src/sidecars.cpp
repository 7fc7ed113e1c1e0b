/*
 * Connects the desktop state to the local_ai launch code. sidecar_services bundles references into
 * AppState, and start_launch_threads runs the launches on detached threads with such a bundle. The
 * other functions work out the paths that launching and reaping use.
 */
#include "desktop/sidecars.h"

#include <iostream>
#include <thread>

#include "desktop/dirs.h"
#include "desktop/shutdown.h"
#include "local-ai/child_record.h"
#include "local-ai/launch.h"
#include "local-ai/text_model.h"

namespace desktop {
namespace fs = std::filesystem;

// The callbacks capture s by reference, so the bundle must not outlive the AppState it was made
// from.
local_ai::Services sidecar_services(AppState& s, const App& app) {
  return local_ai::Services{app.env.vars,     s.models_dir,   s.inference_port, s.media_port,
                            s.inference_child, s.media_child, s.image_child,
                            [&s] { *s.text_model_loaded_once.lock() = true; },
                            [&s] { return *s.text_model_loaded_once.lock(); },
                            shutting_down,    s.sidecar_support};
}

// Picks the same base directory as llama_pid_file does, with the same refusal of a relative path.
std::optional<fs::path> sidecar_runtime_dir(const Env& env) {
  if (auto run = env.get("XDG_RUNTIME_DIR"); run && !run->empty() && (*run)[0] == '/')
    return fs::path(*run) / "zephrak";
  return app_cache_dir(env);
}

// Gives nullopt when there is no directory or private_record_dir turns it down.
std::optional<fs::path> sidecar_record_path(const Env& env) {
  auto dir = sidecar_runtime_dir(env);
  if (!dir) return std::nullopt;
  auto ok = local_ai::private_record_dir(*dir);
  if (!ok) return std::nullopt;
  return *ok / "children.json";
}

void init_sidecar_support(local_ai::Support& support, const Env& env) {
  support.scripts = local_ai::ScriptLocations::from_program(env.vars);
  support.record_path = sidecar_record_path(env);
  support.home = home_dir(env);
}

local_ai::LlamaReapInput llama_reap_input(const Env& env, const std::optional<fs::path>& models_dir) {
  local_ai::LlamaReapInput in;
  in.pid_file = llama_pid_file(env);
  in.record_path = sidecar_record_path(env);
  if (models_dir) in.gguf_dir = local_ai::gemma_gguf_dir(env.vars, home_dir(env), *models_dir);
  return in;
}

void start_launch_threads(const AppHandle& app, const std::shared_ptr<AppState>& state, bool media_wanted) {
  // The thread is detached, so it holds its own shared pointers: they keep the app and the state
  // alive for the references in s, which is built inside the thread.
  std::thread([app, state] {
    auto s = sidecar_services(*state, *app);
    local_ai::start_inference_server_at_launch(s);
  }).detach();
  if (media_wanted) {
    std::thread([app, state] {
      auto s = sidecar_services(*state, *app);
      local_ai::start_media_server_at_launch(s);
    }).detach();
  } else {
    state->sidecar_support.log.line_out(
        "[zephrak] Media server not started at launch (local TTS/image-gen disabled); it will be spawned on first "
        "use.");
  }
}

}  // namespace desktop
