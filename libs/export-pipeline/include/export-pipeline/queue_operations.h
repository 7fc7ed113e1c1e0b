#pragma once
// The changes the interface makes to the render queue: adding a job, listing, cancelling and
// clearing finished jobs. Each takes the queue lock once; a poisoned lock is refused with
// "render queue poisoned".

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "export-pipeline/render_queue.h"
#include "json/json.h"

namespace export_pipeline {

// "render-{project}-{secs}-{position}", with "project" when the document has no usable id.
std::string render_job_id(const json::Value& project, std::uint64_t secs, std::size_t position);
// "vornelo-render-{id}.{ext}" in the given directory, as it would be displayed.
std::string default_render_output(const std::filesystem::path& temp_dir, const std::string& id, ExportFormat f);

// The form in which output paths are compared: absolute, with "." and ".." and the symbolic
// links of the part that exists resolved. It asks the file system.
std::string output_path_key(const std::string& path);
// What the queue operations resolve output paths with; tests put one in that counts or waits.
using OutputPathResolver = std::function<std::string(const std::string&)>;

// Whether two output paths name one file: their output_path_key are one.
bool same_output_path(const std::string& a, const std::string& b);
// "{job} is already writing to {file name}; wait for it to end or choose another file".
std::string output_taken_text(const std::string& job_id, const std::string& path);
// The id of a queued or running job whose output is path (the first in the queue's order).
json::Result<std::optional<std::string>> render_job_writing_to(RenderQueue& queue, const std::string& path,
                                                                 const OutputPathResolver& resolve = output_path_key);

// Appends the job, persists and wakes the dispatcher. An id already in the queue gets "-2",
// "-3"… appended; without an output path the default output follows the final id. A given
// output that a queued or running job already targets is refused with output_taken_text.
// Answers the id as queued.
json::Result<std::string> enqueue_render_job(RenderQueue& queue, RenderJob job, bool default_output);

struct NewRenderJob {
  RenderJob job;
  bool default_output = false;
};
// The batch as one change: every job is queued, or none is. A given output that a queued or
// running job already targets is refused with output_taken_text; two jobs of the batch with one
// output with batch_output_clash_text; the first job of the batch with either fault is the one
// named, a queued job's claim before the batch's own. Answers the ids as queued, in the batch's
// order. Each output path is resolved once, outside the queue lock, and the outputs are compared
// through a map, so a batch of n jobs costs about n log n and a listing does not wait on it.
json::Result<std::vector<std::string>> enqueue_render_jobs(RenderQueue& queue, std::vector<NewRenderJob> batch,
                                                             const OutputPathResolver& resolve = output_path_key);
// "two jobs of this batch write to {file name}; choose another file for one of them"
std::string batch_output_clash_text(const std::string& path);

json::Result<std::vector<RenderJobSnapshot>> list_render_jobs(RenderQueue& queue);
// Queued: canceled and persisted; running: its flag set; anything else: false.
json::Result<bool> cancel_render_job(RenderQueue& queue, const std::string& id);
// Removes done, failed and canceled jobs; persists only when one was removed.
json::Result<std::size_t> clear_completed_jobs(RenderQueue& queue);

}  // namespace export_pipeline
