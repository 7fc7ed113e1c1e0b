#pragma once
// One process at a time runs the render queue of a store: the window, a second start and every
// vornelo-cli probe share one store, and only the process holding the exclusive lock on
// "render-queue.lock" beside it runs queued jobs, queues running ones again after a kill and
// removes their partials. The kernel lets go of the lock when its holder ends, however it ends,
// so a holder that is gone never keeps the queue from running. The others read the queue as it
// was stored and change nothing.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "durable-files/file_lock.h"

namespace export_pipeline {

inline constexpr const char* kQueueLockName = "render-queue.lock";

// The held lock; releasing the last copy lets another process take it.
using QueueRunLock = durable::FileLock;

struct QueueRunAttempt {
  std::shared_ptr<QueueRunLock> lock;  // taken: this process runs the queue
  // Not taken: the runner's mark as it wrote it ("{pid} {start}"; empty while it is writing it).
  std::string runner;
  std::optional<std::string> error;  // the lock file could not be made or locked
};

// Tries once, without waiting; the folder of the store is created (0700) when missing.
QueueRunAttempt take_queue_run_lock(const std::filesystem::path& store_path);

// The refusal of a change to a queue another process runs.
std::string queue_run_elsewhere_text(const std::string& runner);

}  // namespace export_pipeline
