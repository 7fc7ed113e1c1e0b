#pragma once
// The one shared render queue of the process: its job list, store path and bookkeeping behind
// one lock with a condition variable. A holder that fails while holding the lock poisons it;
// every later user is refused with "render queue poisoned".

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/guarded.h"
#include "export-pipeline/render_job.h"
#include "export-pipeline/export_road.h"
#include "export-pipeline/render_queue_lock.h"

namespace export_pipeline {

inline constexpr const char* kRenderQueuePoisoned = "render queue poisoned";

// How one run of a job ended: the bytes of the finished file, or a failure (a stop on the job's
// cancel flag, or any other error with its display text).
struct RenderJobFailure {
  bool canceled = false;
  std::string message;
};
struct RenderJobOutcome {
  std::optional<std::uint64_t> bytes_written;  // set on success
  RenderJobFailure failure;
  static RenderJobOutcome done(std::uint64_t bytes) { return {bytes, {}}; }
  static RenderJobOutcome canceled() { return {std::nullopt, {true, {}}}; }
  static RenderJobOutcome failed(std::string message) { return {std::nullopt, {false, std::move(message)}}; }
};

// Runs one job to its end on the calling thread, reporting through the callback.
using RenderJobExecutor =
    std::function<RenderJobOutcome(const RenderJob&, const CancelProbe&, const ProgressReport&)>;
// Sends one job's snapshot to the interface.
using RenderQueuePublisher = std::function<void(const RenderJobSnapshot&)>;

struct RenderQueueData {
  std::vector<RenderJob> jobs;
  std::optional<std::filesystem::path> store_path;
  std::map<std::string, std::shared_ptr<std::atomic<bool>>> cancel_flags;
  unsigned max_concurrent = 1;
  unsigned running = 0;
  // Raised once when the process ends: nothing more starts, and running jobs are stopped without
  // a final record, so the store still says running and the next start queues them again.
  bool stopping = false;
  // Held while this process runs the queue (see render_queue_lock.h).
  std::shared_ptr<QueueRunLock> run_lock;
  // Set when another process runs it: the jobs are as that one stored them, and every change is
  // refused with this text.
  std::optional<std::string> run_elsewhere;
  // Each output path as output_path_key resolved it, by the path as the job holds it: a path is
  // resolved against the file system once, outside the lock, and compared in memory after.
  std::unordered_map<std::string, std::string> output_keys;
  // Job starts and ends the store file does not hold yet (see queue_store_writes.h), and when
  // the first of them happened.
  std::size_t unstored_changes = 0;
  std::chrono::steady_clock::time_point unstored_since{};
  // Counts the store texts made, so that an earlier one never replaces a later one in the file.
  std::uint64_t store_generation = 0;
};

// The writes of the store file, taken one at a time outside the queue lock.
struct QueueStoreFile {
  std::mutex writing;
  std::uint64_t written_generation = 0;  // under `writing`
  // How long the last whole write took, text and file (nanoseconds).
  std::atomic<std::int64_t> last_write_ns{0};
};

class RenderQueue {
 public:
  RenderQueue(std::vector<RenderJob> jobs, std::optional<std::filesystem::path> store_path,
              RenderJobExecutor executor = {}, unsigned max_concurrent = 1)
      : executor(std::move(executor)),
        data_(RenderQueueData{.jobs = std::move(jobs),
                              .store_path = std::move(store_path),
                              .cancel_flags = {},
                              .max_concurrent = max_concurrent,
                              .running = 0,
                              .stopping = false,
                              .run_lock = nullptr,
                              .run_elsewhere = std::nullopt,
                              .output_keys = {},
                              .unstored_changes = 0,
                              .unstored_since = {},
                              .store_generation = 0}) {}

  // Set once when the queue is built; never changes, so it is read without the lock.
  const RenderJobExecutor executor;

  // The held lock. poisoned() tells whether an earlier holder failed; the data must not be used
  // then. Destroyed while an exception unwinds, it poisons the queue.
  using Lock = base::Guarded<RenderQueueData>::Lock;

  Lock lock() { return data_.lock(); }
  std::condition_variable& wake() { return wake_; }
  QueueStoreFile& store_file() { return store_file_; }

 private:
  std::condition_variable wake_;
  QueueStoreFile store_file_;
  base::Guarded<RenderQueueData> data_;
};

}  // namespace export_pipeline
