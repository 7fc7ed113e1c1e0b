/*
 * Connects the application's state to the local AI server processes: it bundles the state they
 * need, works out where their record and pid files live, and starts them on background threads.
 * Each launch thread builds its own service bundle from the shared state and is counted while it
 * runs. At exit join_launch_threads waits for that count to reach zero, up to a limit.
 */
#include "desktop/sidecars.h"

#include <condition_variable>
#include <functional>
#include <iostream>
#include <mutex>
#include <thread>
#include <vector>

#include "desktop/dirs.h"
#include "desktop/shutting_down.h"
#include "local-ai/child_record.h"
#include "local-ai/launch.h"
#include "local-ai/text_model.h"

namespace desktop {
namespace fs = std::filesystem;

// The two callbacks hold a reference to the state, so it must outlive the returned bundle. Each
// takes the lock of text_model_loaded_once for its one statement only.
local_ai::Services sidecar_services(AppState& s, const App& app) {
  return local_ai::Services{app.env.vars,     s.models_dir,   s.inference_port, s.media_port,
                            s.inference_child, s.media_child, s.image_child,
                            [&s] { *s.text_model_loaded_once.lock() = true; },
                            [&s] { return *s.text_model_loaded_once.lock(); },
                            shutting_down,    s.sidecar_support};
}

std::optional<fs::path> sidecar_runtime_dir(const Env& env) {
  // Only an absolute path is accepted: /run/user/1000 gives /run/user/1000/zephrak, while an
  // unset, empty or relative value falls back to the cache directory.
  if (auto run = env.get("XDG_RUNTIME_DIR"); run && !run->empty() && (*run)[0] == '/')
    return fs::path(*run) / "zephrak";
  return app_cache_dir(env);
}

std::optional<fs::path> sidecar_record_path(const Env& env) {
  auto dir = sidecar_runtime_dir(env);
  if (!dir) return std::nullopt;
  auto ok = local_ai::private_record_dir(*dir);
  if (!ok) return std::nullopt;
  return *ok / "children.json";
}

std::optional<fs::path> llama_pid_file(const Env& env) {
  if (auto dir = sidecar_runtime_dir(env)) return *dir / "llama_server.pid";
  return std::nullopt;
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
  // Without a models directory gguf_dir keeps its default, while the two file paths are still
  // filled in.
  if (models_dir) in.gguf_dir = local_ai::gemma_gguf_dir(env.vars, home_dir(env), *models_dir);
  return in;
}

namespace {
// The launch threads, joined at exit once they are done: a thread still ending while the process
// ends (its thread-local state, the TLS library's included, being freed) races the exit.
struct LaunchThreads {
  std::mutex mutex;
  std::condition_variable done;
  std::vector<std::thread> threads;
  // Launches not yet returned; guarded by the mutex, as is the thread list.
  int running = 0;
};
LaunchThreads& launch_threads() {
  static auto* threads = new LaunchThreads();  // never destroyed: a detached launch may outlive exit
  return *threads;
}
void start_launch_thread(std::function<void()> launch) {
  LaunchThreads& t = launch_threads();
  // Held until the thread is in the list, so a launch that returns at once cannot count itself
  // down before it is listed.
  std::lock_guard<std::mutex> hold(t.mutex);
  ++t.running;
  t.threads.emplace_back([launch = std::move(launch)] {
    launch();
    LaunchThreads& t = launch_threads();
    std::lock_guard<std::mutex> hold(t.mutex);
    --t.running;
    t.done.notify_all();
  });
}
}  // namespace

void join_launch_threads(std::chrono::milliseconds limit) {
  LaunchThreads& t = launch_threads();
  std::vector<std::thread> threads;
  bool finished;
  {
    std::unique_lock<std::mutex> hold(t.mutex);
    // False only if launches are still running when the limit passes.
    finished = t.done.wait_for(hold, limit, [&] { return t.running == 0; });
    // The threads are taken out under the lock but joined after it is released, because an ending
    // launch needs the same mutex to count itself down.
    threads.swap(t.threads);
  }
  // A launch that has not returned by now is left to the process's end, as before.
  for (std::thread& thread : threads) finished ? thread.join() : thread.detach();
}

void start_launch_threads(const AppHandle& app, const std::shared_ptr<AppState>& state, bool media_wanted) {
  // The captured shared pointer keeps the state alive for as long as the launch runs.
  start_launch_thread([app, state] {
    auto s = sidecar_services(*state, *app);
    local_ai::start_inference_server_at_launch(s);
  });
  if (media_wanted) {
    start_launch_thread([app, state] {
      auto s = sidecar_services(*state, *app);
      local_ai::start_media_server_at_launch(s);
    });
  } else {
    state->sidecar_support.log.line_out(
        "[zephrak] Media server not started at launch (local TTS/image-gen disabled); it will be spawned on first "
        "use.");
  }
}

}  // namespace desktop
