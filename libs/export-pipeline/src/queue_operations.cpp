/*
 * Adds, lists, cancels and clears render jobs, and refuses a given output file that an unfinished
 * job already holds. Paths are compared by resolved keys, worked out before the lock is taken
 * where possible and remembered in output_keys. Operations that change the queue follow one
 * pattern: check for a poisoned lock and for run_elsewhere, edit under the lock, prepare the store
 * write there, then finish it after the lock is released. Listing works even when run_elsewhere is
 * set. New jobs are only added here; the dispatcher is woken to start them.
 */
#include "export-pipeline/queue_operations.h"

#include <algorithm>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "base/text.h"
#include "export-pipeline/encoder_args.h"
#include "export-pipeline/encoder_process.h"
#include "export-pipeline/queue_dispatcher.h"
#include "export-pipeline/queue_store_writes.h"

namespace export_pipeline {
namespace fs = std::filesystem;

namespace {
json::Error poisoned() { return json::Error{kRenderQueuePoisoned}; }

// Queued and running jobs are the unfinished ones.
bool finished(RenderJobStatus s) {
  return s == RenderJobStatus::Done || s == RenderJobStatus::Failed || s == RenderJobStatus::Canceled;
}

// A job that holds its output: not finished, with an output to hold.
bool holds_output(const RenderJob& j) { return !finished(j.status) && !j.outputPath.empty(); }

// Resolves, with the lock let go, the outputs of unfinished jobs the queue has no key for yet
// (those it was restored or taken over with), and keeps their keys.
void learn_output_keys(RenderQueue& queue, const OutputPathResolver& resolve) {
  std::vector<std::string> paths;
  {
    auto lock = queue.lock();
    // Returning quietly is enough, as the callers take the lock again and report the poisoning
    // themselves.
    if (lock.poisoned()) return;
    for (const auto& j : lock->jobs)
      if (holds_output(j) && !lock->output_keys.contains(j.outputPath)) paths.push_back(j.outputPath);
  }
  if (paths.empty()) return;
  // Several jobs may name one path; sorting and removing repeats resolves each path once.
  std::sort(paths.begin(), paths.end());
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  std::vector<std::pair<std::string, std::string>> keys;
  keys.reserve(paths.size());
  for (auto& p : paths) {
    // Resolved in a statement of its own because the next line moves p away.
    std::string key = resolve(p);
    keys.emplace_back(std::move(p), std::move(key));
  }
  auto lock = queue.lock();
  if (lock.poisoned()) return;
  // emplace leaves a key alone that another thread stored while the lock was free.
  for (auto& [path, key] : keys) lock->output_keys.emplace(std::move(path), std::move(key));
}

// The key of a job's output; one restored after learn_output_keys ran is resolved here.
const std::string& key_of(RenderQueueData& d, const std::string& path, const OutputPathResolver& resolve) {
  auto it = d.output_keys.find(path);
  if (it == d.output_keys.end()) it = d.output_keys.emplace(path, resolve(path)).first;
  return it->second;
}

// The first unfinished job writing to each output key. The views stay valid while the lock is
// held and no job is added or removed.
std::unordered_map<std::string_view, const std::string*> output_writers(RenderQueueData& d,
                                                                        const OutputPathResolver& resolve) {
  std::unordered_map<std::string_view, const std::string*> out;
  out.reserve(d.jobs.size());
  for (const auto& j : d.jobs)
    if (holds_output(j)) out.emplace(key_of(d, j.outputPath, resolve), &j.id);
  return out;
}
}  // namespace

// Relative paths are made absolute and links in the existing part are followed, so different
// spellings of one file give one key; the file itself need not exist. With no links involved,
// /tmp/x/../out.mp4 becomes /tmp/out.mp4. When the file system reports an error, the path is
// tidied as text instead.
std::string output_path_key(const std::string& p) {
  std::error_code ec;
  fs::path abs = fs::absolute(p, ec);
  if (ec) return fs::path(p).lexically_normal().string();
  fs::path c = fs::weakly_canonical(abs, ec);
  return (ec ? abs.lexically_normal() : c).string();
}

// An empty path matches nothing, not even another empty one. Equal strings are accepted without
// asking the file system.
bool same_output_path(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  return a == b || output_path_key(a) == output_path_key(b);
}

// Names only the last part of the path, so the message does not show the directory.
std::string output_taken_text(const std::string& job_id, const std::string& path) {
  return job_id + " is already writing to " + base::utf8_lossy(fs::path(path).filename().string()) +
         "; wait for it to end or choose another file";
}

// Gives the id of the first unfinished job that holds the path, or nothing. The answer can be
// outdated once the lock is released, which is why enqueue_render_jobs makes its own check in the
// same hold of the lock that adds the jobs.
json::Result<std::optional<std::string>> render_job_writing_to(RenderQueue& queue, const std::string& path,
                                                                 const OutputPathResolver& resolve) {
  std::string key;
  if (!path.empty()) {
    learn_output_keys(queue, resolve);
    key = resolve(path);
  }
  auto lock = queue.lock();
  if (lock.poisoned()) return poisoned();
  if (path.empty()) return std::optional<std::string>();
  for (const auto& j : lock->jobs)
    if (holds_output(j) && (j.outputPath == path || key_of(*lock, j.outputPath, resolve) == key))
      return std::optional<std::string>(j.id);
  return std::optional<std::string>();
}

// A project whose metadata.id is "p1", with secs 1000 and position 0, gives render-p1-1000-0; a
// missing or non-text id gives "project" in its place. The result may repeat, and
// enqueue_render_jobs makes it unique.
std::string render_job_id(const json::Value& project, std::uint64_t secs, std::size_t position) {
  std::string pid = "project";
  if (project.is_object()) {
    auto m = project.find("metadata");
    if (m != project.end() && m->is_object()) {
      auto id = m->find("id");
      if (id != m->end() && id->is_string()) pid = id->get<std::string>();
    }
  }
  return "render-" + pid + "-" + std::to_string(secs) + "-" + std::to_string(position);
}

std::string default_render_output(const fs::path& temp_dir, const std::string& id, ExportFormat f) {
  return base::utf8_lossy((temp_dir / ("vornelo-render-" + id + "." + format_extension(f))).string());
}

json::Result<std::string> enqueue_render_job(RenderQueue& queue, RenderJob job, bool default_output) {
  std::vector<NewRenderJob> one;
  one.push_back({std::move(job), default_output});
  auto ids = enqueue_render_jobs(queue, std::move(one));
  if (!ids) return json::Error{ids.error()};
  // A batch of one that succeeds returns exactly one id, so front is there to take.
  return std::move(ids->front());
}

std::string batch_output_clash_text(const std::string& path) {
  return "two jobs of this batch write to " + base::utf8_lossy(fs::path(path).filename().string()) +
         "; choose another file for one of them";
}

// Adds the whole batch or none of it, and returns the ids in batch order, which may differ from
// the ids asked for.
json::Result<std::vector<std::string>> enqueue_render_jobs(RenderQueue& queue, std::vector<NewRenderJob> batch,
                                                             const OutputPathResolver& resolve) {
  // With the lock let go: each given output resolved once, and the first job of the batch whose
  // output an earlier one already names.
  std::vector<std::string> keys(batch.size());
  std::optional<std::size_t> clash;
  {
    // The set holds views into keys, which has its full size already and must not be resized or
    // edited while the set is in use.
    std::unordered_set<std::string_view> seen;
    seen.reserve(batch.size());
    for (std::size_t i = 0; i < batch.size(); ++i) {
      // A default output gets its path later, from the final id, so there is nothing to compare
      // yet and its key stays empty.
      if (batch[i].default_output || batch[i].job.outputPath.empty()) continue;
      keys[i] = resolve(batch[i].job.outputPath);
      // Only the first repeat is kept: outputs a, b, a, b give clash = 2.
      if (!seen.insert(keys[i]).second && !clash) clash = i;
    }
  }
  learn_output_keys(queue, resolve);
  std::vector<std::string> ids;
  StoreWrite write;
  {
    auto lock = queue.lock();
    if (lock.poisoned()) return poisoned();
    if (lock->run_elsewhere) return json::Error{*lock->run_elsewhere};
    // Checked whole before anything is added: a refused batch leaves no job of it behind.
    {
      // The map's views point into output_keys, so this scope has to close before the keys are
      // overwritten further down.
      const auto writers = output_writers(*lock, resolve);
      for (std::size_t i = 0; i < batch.size(); ++i) {
        if (batch[i].default_output || batch[i].job.outputPath.empty()) continue;
        const std::string& out = batch[i].job.outputPath;
        if (auto w = writers.find(keys[i]); w != writers.end()) return json::Error{output_taken_text(*w->second, out)};
        // An empty clash equals no index. For one job, a conflict with the queue is reported
        // before one within the batch.
        if (clash == i) return json::Error{batch_output_clash_text(out)};
      }
    }
    std::set<std::string> taken;
    for (const auto& j : lock->jobs) taken.insert(j.id);
    for (std::size_t i = 0; i < batch.size(); ++i) {
      auto& [job, default_output] = batch[i];
      std::string id = job.id;
      // Suffixes start at 2: if "x" and "x-2" are taken, the new job becomes "x-3". Ids given out
      // earlier in this batch count as taken too.
      for (int n = 2; taken.count(id); ++n) id = job.id + "-" + std::to_string(n);
      taken.insert(id);
      job.id = id;
      // A given output replaces any remembered key with the one just resolved, since links may
      // have changed since the old one was stored.
      if (default_output) job.outputPath = default_render_output(export_temp_dir(), id, job.config.format);
      else if (!job.outputPath.empty()) lock->output_keys.insert_or_assign(job.outputPath, std::move(keys[i]));
      ids.push_back(id);
    }
    // With the room reserved first, the additions below do not reallocate the list, so a failed
    // allocation cannot leave half a batch in it.
    lock->jobs.reserve(lock->jobs.size() + batch.size());
    for (auto& n : batch) lock->jobs.push_back(std::move(n.job));
    write = prepare_store_write(*lock);
  }
  finish_store_write(queue, std::move(write));
  queue.wake().notify_all();
  return ids;
}

json::Result<std::vector<RenderJobSnapshot>> list_render_jobs(RenderQueue& queue) {
  auto lock = queue.lock();
  if (lock.poisoned()) return poisoned();
  std::vector<RenderJobSnapshot> out;
  out.reserve(lock->jobs.size());
  for (const auto& j : lock->jobs) out.push_back(render_job_snapshot(j));
  return out;
}

// True means the job was canceled or has been asked to stop; an unknown or finished job gives
// false.
json::Result<bool> cancel_render_job(RenderQueue& queue, const std::string& id) {
  bool woke = false;
  bool result = false;
  StoreWrite write;
  {
    auto lock = queue.lock();
    if (lock.poisoned()) return poisoned();
    if (lock->run_elsewhere) return json::Error{*lock->run_elsewhere};
    for (auto& j : lock->jobs) {
      if (j.id != id) continue;
      if (j.status == RenderJobStatus::Queued) {
        // No thread has a queued job yet, so it can be given its final state here.
        j.status = RenderJobStatus::Canceled;
        j.finishedAt = unix_seconds_now();
        write = prepare_store_write(*lock);
        woke = result = true;
      } else if (j.status == RenderJobStatus::Running) {
        auto f = lock->cancel_flags.find(id);
        if (f != lock->cancel_flags.end()) {
          // Only asks: the record stays running until the executor returns and finish_job writes
          // the outcome, which may still be done.
          f->second->store(true);
          result = true;
        }
      }
      break;
    }
  }
  finish_store_write(queue, std::move(write));
  // A running job needs no wake here, because finish_job notifies when it ends.
  if (woke) queue.wake().notify_all();
  return result;
}

json::Result<std::size_t> clear_completed_jobs(RenderQueue& queue) {
  std::size_t removed = 0;
  StoreWrite write;
  {
    auto lock = queue.lock();
    if (lock.poisoned()) return poisoned();
    if (lock->run_elsewhere) return json::Error{*lock->run_elsewhere};
    auto& jobs = lock->jobs;
    std::size_t before = jobs.size();
    std::erase_if(jobs, [](const RenderJob& j) { return finished(j.status); });
    removed = before - jobs.size();
    if (removed > 0) {
      // Keys are dropped once no remaining job names their path, so the map does not keep growing.
      // The views point into the remaining jobs, which stay unchanged while the set is used.
      std::unordered_set<std::string_view> left;
      for (const auto& j : jobs) left.insert(j.outputPath);
      std::erase_if(lock->output_keys, [&](const auto& kv) { return !left.contains(kv.first); });
      write = prepare_store_write(*lock);
    }
  }
  finish_store_write(queue, std::move(write));
  return removed;
}

}  // namespace export_pipeline
