/*
 * Saves the render queue in two halves. prepare_store_write turns the jobs into text and stamps it
 * with a rising generation; finish_store_write then puts that text on disk, one writer at a time.
 * note_job_change and unstored_due tell when a save is owed, after a delay that grows with the
 * time the last save took.
 */
#include "export-pipeline/queue_store_writes.h"

#include <algorithm>
#include <exception>
#include <iostream>

#include "export-pipeline/render_job.h"

namespace export_pipeline {

StoreWrite prepare_store_write(RenderQueueData& d) {
  d.unstored_changes = 0;
  StoreWrite w;
  if (!d.store_path) return w;
  w.begun = std::chrono::steady_clock::now();
  try {
    w.text = queue_store_text(d.jobs);
  } catch (const std::exception& e) {
    std::cerr << "[render-queue] failed to serialize queue: " << e.what() << "\n";
    return w;
  }
  // Set only once the text exists, because finish_store_write does nothing without a path.
  w.path = d.store_path;
  w.generation = ++d.store_generation;
  return w;
}

void finish_store_write(RenderQueue& queue, StoreWrite w) {
  if (!w.path) return;
  QueueStoreFile& file = queue.store_file();
  std::lock_guard<std::mutex> hold(file.writing);
  if (w.generation <= file.written_generation) return;  // a later text is already there
  store_render_queue_text(*w.path, w.text);
  file.written_generation = w.generation;
  // Counted from begun, so serializing and waiting for the mutex lengthen the next delay too.
  file.last_write_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - w.begun).count();
}

std::chrono::nanoseconds store_delay(std::chrono::nanoseconds last_write) {
  return std::max<std::chrono::nanoseconds>(kStoreDelay, last_write * kWritingShare);
}

std::chrono::nanoseconds store_delay(RenderQueue& queue) {
  return store_delay(std::chrono::nanoseconds(queue.store_file().last_write_ns.load()));
}

bool note_job_change(RenderQueueData& d, std::chrono::steady_clock::time_point now, std::chrono::nanoseconds delay) {
  // Only the first change after a prepared write starts the clock, so steady changes cannot push
  // the save off for ever.
  if (d.unstored_changes == 0) d.unstored_since = now;
  ++d.unstored_changes;
  if (d.jobs.size() < kCoalesceFromJobs) return true;
  return now - d.unstored_since >= delay;
}

std::optional<std::chrono::steady_clock::time_point> unstored_due(const RenderQueueData& d,
                                                                  std::chrono::nanoseconds delay) {
  if (d.unstored_changes == 0) return std::nullopt;
  return d.unstored_since + std::chrono::duration_cast<std::chrono::steady_clock::duration>(delay);
}

}  // namespace export_pipeline
