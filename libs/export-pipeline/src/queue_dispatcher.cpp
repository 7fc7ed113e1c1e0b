/*
 * Runs queued render jobs on threads of their own, up to the queue's limit, and records how each
 * one ends. The dispatcher picks a job under the queue lock, marks it running and starts a thread;
 * run_render_job calls the executor there, and finish_job stores the result, frees the slot and
 * wakes the waiters. Store writes are prepared under the lock but finished after it is released,
 * and snapshots are published without it too. stop_render_queue sets the stopping flag, which
 * keeps new jobs from starting and leaves the records of interrupted ones as they are.
 */
#include "export-pipeline/queue_dispatcher.h"

#include <chrono>
#include <iostream>
#include <system_error>
#include <thread>

#include "base/clock.h"
#include "export-pipeline/queue_store_writes.h"

namespace export_pipeline {

namespace {
// The pointer is good only while the lock is held and the job list is not changed. Null means the
// job is no longer listed.
RenderJob* find_job(RenderQueueData& d, const std::string& id) {
  for (auto& j : d.jobs)
    if (j.id == id) return &j;
  return nullptr;
}

void publish(const RenderQueuePublisher& on_update, const std::optional<RenderJobSnapshot>& s) {
  if (!s || !on_update) return;
  try {
    on_update(*s);
  } catch (...) {
    // The interface can always fetch the whole list again.
  }
}

void report_poisoned() { std::cerr << "[render-queue] " << kRenderQueuePoisoned << "\n"; }

std::chrono::steady_clock::time_point steady_now() { return std::chrono::steady_clock::now(); }

// The job's final record: the runner's (or a failed start's) word is the last one.
void finish_job(RenderQueue& queue, const std::string& id, const RenderJobOutcome& outcome,
                const RenderQueuePublisher& on_update) {
  std::optional<RenderJobSnapshot> snapshot;
  StoreWrite write;
  {
    auto lock = queue.lock();
    if (lock.poisoned()) return report_poisoned();
    // A job stopped because the process ends, not by the user, keeps its running record.
    RenderJob* job = lock->stopping ? nullptr : find_job(*lock, id);
    if (job) {
      // The byte count is tested before cancellation, so an outcome that carries both counts as
      // done.
      if (outcome.bytes_written) {
        job->status = RenderJobStatus::Done;
        job->progress = 1.0;
        job->bytesWritten = outcome.bytes_written;
      } else if (outcome.failure.canceled) {
        job->status = RenderJobStatus::Canceled;
      } else {
        job->status = RenderJobStatus::Failed;
        job->error = outcome.failure.message;
      }
      job->finishedAt = unix_seconds_now();
      snapshot = render_job_snapshot(*job);
    }
    // Done even when the job is gone or the queue is stopping: stop_render_queue waits for running
    // to reach 0, and a slot not given back would block later jobs.
    lock->cancel_flags.erase(id);
    if (lock->running > 0) --lock->running;
    // When the change is not due for writing yet, write stays empty and the dispatcher stores the
    // change later.
    if (!lock->stopping && note_job_change(*lock, steady_now(), store_delay(queue))) write = prepare_store_write(*lock);
  }
  finish_store_write(queue, std::move(write));
  publish(on_update, snapshot);
  // The dispatcher and stop_render_queue wait on the same condition, so both have to be woken.
  queue.wake().notify_all();
}
}  // namespace

std::uint64_t unix_seconds_now() { return base::unix_seconds_now(); }

// Nothing joins the thread; the shared pointers captured in its body keep the queue and cancel
// flag alive, and the running count tells when its job has ended.
void start_detached_thread(std::function<void()> body) { std::thread(std::move(body)).detach(); }

// Each pass begins with the lock held and looks at the queue afresh, so a spurious wake does no
// harm. Stopping does not end the loop, it only keeps jobs from being chosen; a poisoned lock does
// end it.
void render_queue_dispatcher(std::shared_ptr<RenderQueue> queue, RenderQueuePublisher on_update,
                             JobThreadStarter start_thread) {
  auto lock = queue->lock();
  for (;;) {
    if (lock.poisoned()) return report_poisoned();
    RenderJob* next = nullptr;
    bool any_queued = false;
    for (auto& j : lock->jobs)
      if (j.status == RenderJobStatus::Queued) {
        next = &j;
        any_queued = true;
        break;
      }
    // any_queued keeps its value here, so a job waiting for a free slot still counts as work left
    // when drained is worked out below.
    if (lock->running >= lock->max_concurrent || lock->stopping) next = nullptr;
    if (!next) {
      // Starts and ends held back in a large queue: written once due, or at once when nothing
      // is left to run.
      if (auto due = unstored_due(*lock, store_delay(*queue))) {
        const bool drained = !any_queued && lock->running == 0;
        if (drained || steady_now() >= *due) {
          StoreWrite write = prepare_store_write(*lock);
          // The lock is let go for the file write, so the queue may change meanwhile; the continue
          // below makes the loop read it again.
          lock.native().unlock();
          finish_store_write(*queue, std::move(write));
          lock.native().lock();
        } else {
          queue->wake().wait_until(lock.native(), *due);
        }
        continue;
      }
      queue->wake().wait(lock.native());
      continue;
    }
    // Registered in the same hold of the lock that marks the job running, so cancel_render_job
    // finds a flag for it from the start.
    auto flag = std::make_shared<std::atomic<bool>>(false);
    lock->cancel_flags[next->id] = flag;
    next->status = RenderJobStatus::Running;
    next->startedAt = unix_seconds_now();
    next->error.reset();
    ++lock->running;
    StoreWrite write;
    if (note_job_change(*lock, steady_now(), store_delay(*queue))) write = prepare_store_write(*lock);
    // A copy, because next points into the job list, which another thread may grow or trim once
    // the lock is released.
    RenderJob job = *next;
    lock.native().unlock();
    finish_store_write(*queue, std::move(write));
    publish(on_update, render_job_snapshot(job));
    // Kept apart because job is moved into the thread's body, and the handler below still needs
    // the id.
    std::string id = job.id;
    try {
      start_thread([job = std::move(job), queue, flag, on_update]() mutable {
        run_render_job(std::move(job), queue, flag, on_update);
      });
    } catch (const std::exception& e) {
      // Left running, the job would hold its slot for ever and nothing else would start.
      finish_job(*queue, id, RenderJobOutcome::failed(std::string("failed to start render job thread: ") + e.what()),
                 on_update);
    }
    lock.native().lock();
  }
}

void run_render_job(RenderJob job, std::shared_ptr<RenderQueue> queue, std::shared_ptr<std::atomic<bool>> cancel,
                    RenderQueuePublisher on_update) {
  const std::string id = job.id;
  CancelProbe is_canceled = [cancel] { return cancel->load(); };
  // This callback refers to locals of this function, so the executor must not keep it after
  // returning.
  ProgressReport progress = [&queue, &id, &on_update](const RenderProgress& r) {
    update_render_job_status(*queue, id, on_update, r);
  };
  RenderJobOutcome outcome;
  try {
    outcome = queue->executor ? queue->executor(job, is_canceled, progress)
                              : RenderJobOutcome::failed("no render job executor");
  } catch (const std::exception& e) {
    // An exception becomes a failed outcome, so finish_job still runs and the slot is freed.
    outcome = RenderJobOutcome::failed(e.what());
  }
  finish_job(*queue, id, outcome, on_update);
}

// Returns true when every running job ended within the wait, and false on a timeout or a poisoned
// lock.
bool stop_render_queue(RenderQueue& queue, std::chrono::milliseconds wait) {
  auto lock = queue.lock();
  if (lock.poisoned()) return false;
  // Set under the same lock as the cancel flags, so a job that ends because of them already finds
  // the queue stopping.
  lock->stopping = true;
  for (auto& [id, flag] : lock->cancel_flags) flag->store(true);
  queue.wake().notify_all();
  // The wait releases the lock, without which finish_job could not lower the count.
  const bool stopped = queue.wake().wait_for(lock.native(), wait, [&] { return lock->running == 0; });
  // Starts and ends held back go to the file now, and so does a text that another thread made
  // and has not written yet (the process may end before it does); the stopped jobs keep their
  // running record.
  bool behind = false;
  {
    QueueStoreFile& file = queue.store_file();
    // Taken with the queue lock held; code that holds writing must therefore not go on to take the
    // queue lock, or the two could deadlock.
    std::lock_guard<std::mutex> hold(file.writing);
    behind = lock->store_generation > file.written_generation;
  }
  if (lock->unstored_changes > 0 || behind) {
    StoreWrite write = prepare_store_write(*lock);
    lock.native().unlock();
    finish_store_write(queue, std::move(write));
  }
  return stopped;
}

// Changes the job in memory and publishes it, without preparing a store write. Final kinds set
// only the status and its details here; the finish time, the cancel flag and the slot are left to
// finish_job.
void update_render_job_status(RenderQueue& queue, const std::string& job_id, const RenderQueuePublisher& on_update,
                              const RenderProgress& r) {
  std::optional<RenderJobSnapshot> snapshot;
  {
    auto lock = queue.lock();
    if (lock.poisoned()) {
      report_poisoned();
      throw std::runtime_error(kRenderQueuePoisoned);
    }
    if (lock->stopping) return;  // the reports of a job stopped at exit are not its outcome
    RenderJob* job = find_job(*lock, job_id);
    if (!job) return;
    using K = RenderProgressKind;
    switch (r.kind) {
      case K::Started:
        job->status = RenderJobStatus::Running;
        job->frameTotal = r.frame_total;
        job->progress = 0.0;
        job->frameIndex = 0;
        break;
      case K::Frame:
        job->status = RenderJobStatus::Running;
        // The reported index starts at 0 and the record holds a count, so the first frame shows as
        // 1.
        job->frameIndex = r.frame_index + 1;
        job->frameTotal = r.frame_total;
        job->progress = r.progress;
        break;
      case K::Done:
        job->status = RenderJobStatus::Done;
        job->progress = 1.0;
        job->bytesWritten = r.bytes_written;
        break;
      case K::Failed:
        job->status = RenderJobStatus::Failed;
        job->error = r.message;
        break;
      case K::Canceled:
        job->status = RenderJobStatus::Canceled;
        break;
    }
    snapshot = render_job_snapshot(*job);
  }
  publish(on_update, snapshot);
}

}  // namespace export_pipeline
