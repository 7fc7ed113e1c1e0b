#pragma once
// What the local services share with the application state: the three child slots, the
// single-flight start of the inference server, the launches in progress, and the view of the
// state that every operation of this module takes.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "local-ai/log.h"
#include "local-ai/env_vars.h"
#include "process/process.h"
#include "local-ai/sidecar_runtime.h"
#include "local-ai/timings.h"

namespace local_ai {

// A started sidecar and the instant it was started.
struct SlotEntry {
  process::Child child;
  std::chrono::steady_clock::time_point started;
};

// One child slot: a user locks it, takes or replaces the entry and unlocks.
struct ChildSlot {
  std::mutex mutex;
  std::optional<SlotEntry> entry;
};

// Launches between their spawn and their second look at the shutting-down flag; the exit path
// waits for them so that no launch outlives the program with a child of its own.
class LaunchTracker {
 public:
  void begin();
  void end();
  // True when none is in progress (at once or within limit).
  bool wait_idle(std::chrono::milliseconds limit);

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int in_progress_ = 0;
};

struct StartOutcome {
  enum class Kind { Started, AlreadyRunning, Failed } kind = Kind::Failed;
  std::string error;    // for Failed: the starter's text
  bool joined = false;  // the caller waited for another caller's start and took its outcome
};

// The start of the inference server under way, if any.
struct StartFlight {
  std::mutex mutex;
  std::condition_variable cv;
  bool running = false;
  std::uint64_t generation = 0;
  StartOutcome last;
};

// What the application state keeps for this module besides the slots.
struct Support {
  Timings timings;
  Log log = Log::standard();
  ScriptLocations scripts;
  std::optional<std::filesystem::path> record_path;  // the record of our children
  std::optional<std::filesystem::path> home;         // the user's home folder, when known
  LaunchTracker launches;
  StartFlight inference_start;
};

// The view of the application state that the operations take.
struct Services {
  const EnvVars& env;
  const std::filesystem::path& models_dir;
  std::uint16_t inference_port;
  std::uint16_t media_port;
  ChildSlot& inference_child;
  ChildSlot& media_child;
  ChildSlot& image_child;
  std::function<void()> set_ready;  // the inference ready flag to true
  std::function<bool()> is_ready;   // the inference ready flag as it is now
  const std::atomic<bool>& shutting_down;
  Support& support;

  const Timings& timings() const { return support.timings; }
  const Log& log() const { return support.log; }
};

}  // namespace local_ai
