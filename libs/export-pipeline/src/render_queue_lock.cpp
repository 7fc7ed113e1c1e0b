/*
 * Claims a queue for one running process through a file lock beside its store, and words the
 * refusal shown when another process holds it.
 */
#include "export-pipeline/render_queue_lock.h"

#include "base/os_error.h"
#include "base/process_mark.h"
#include "durable-files/file_ops.h"

namespace fs = std::filesystem;

namespace export_pipeline {

QueueRunAttempt take_queue_run_lock(const fs::path& store_path) {
  QueueRunAttempt out;
  // A bare name such as "queue.json" has no parent, so its lock goes in the current directory.
  const fs::path dir = store_path.parent_path().empty() ? fs::path(".") : store_path.parent_path();
  if (int e = durable::create_dirs(dir, 0700)) {
    out.error = "cannot create " + dir.string() + ": " + base::os_error_text(e);
    return out;
  }
  // Try does not wait for the holder. The lock carries this process's mark, from which
  // queue_run_elsewhere_text can read the pid.
  auto taken = durable::take_file_lock(dir / kQueueLockName, durable::LockWait::Try,
                                       base::mark_text(base::this_process()) + "\n");
  if (taken.lock) out.lock = std::make_shared<QueueRunLock>(std::move(*taken.lock));
  out.runner = std::move(taken.holder);
  out.error = std::move(taken.error);
  return out;
}

std::string queue_run_elsewhere_text(const std::string& runner) {
  const auto mark = base::read_mark(runner);
  const std::string who = mark ? " (process " + std::to_string(mark->pid) + ")" : "";
  return "the render queue is run by another running instance of the program" + who +
         "; change it there, or once that instance has ended";
}

}  // namespace export_pipeline
