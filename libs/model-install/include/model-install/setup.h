#pragma once
// What every installer operation takes: where events and lines go, the environment snapshot, the
// home folder, the model service's base, the scripts' places and the waits.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "local-ai/log.h"
#include "local-ai/env_vars.h"
#include "local-ai/sidecar_runtime.h"

namespace model_install {

// Sends one event to every window; answers the framework's error text when it could not.
using Emit = std::function<std::optional<std::string>(const std::string& event, const std::string& payload_json)>;

// The program always uses these; tests shrink them.
struct InstallTimings {
  // One second of the download retry waits (1, 2, 3 s within a file's tries and between attempts).
  std::chrono::milliseconds second{1000};
  // pip is stopped after this long.
  std::chrono::milliseconds pip_limit{std::chrono::seconds(300)};
  std::chrono::milliseconds child_poll{50};
};

struct InstallSetup {
  Emit emit;
  local_ai::Log log = local_ai::Log::standard();
  local_ai::EnvVars env;                     // the program's environment as the commands see it
  std::optional<std::filesystem::path> home;  // the user's home folder, when known
  std::string service_base;                   // the model service's base URL, as configured
  local_ai::ScriptLocations scripts;
  InstallTimings timings;

  // Emits and ignores a failure.
  void send(const std::string& event, const std::string& payload_json) const {
    if (emit) (void)emit(event, payload_json);
  }
};

}  // namespace model_install
