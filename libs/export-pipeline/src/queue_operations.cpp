#include "export-pipeline/queue_operations.h"

#include <set>

#include "base/text.h"
#include "export-pipeline/encoder_args.h"
#include "export-pipeline/encoder_process.h"
#include "export-pipeline/queue_dispatcher.h"

namespace export_pipeline {
namespace fs = std::filesystem;

namespace {
jsonio::Error poisoned() { return jsonio::Error{kRenderQueuePoisoned}; }

bool finished(RenderJobStatus s) {
  return s == RenderJobStatus::Done || s == RenderJobStatus::Failed || s == RenderJobStatus::Canceled;
}

std::string path_key(const std::string& p) {
  std::error_code ec;
  fs::path abs = fs::absolute(p, ec);
  if (ec) return fs::path(p).lexically_normal().string();
  fs::path c = fs::weakly_canonical(abs, ec);
  return (ec ? abs.lexically_normal() : c).string();
}

std::optional<std::string> writer_of(const std::vector<RenderJob>& jobs, const std::string& path) {
  for (const auto& j : jobs)
    if (!finished(j.status) && same_output_path(j.outputPath, path)) return j.id;
  return std::nullopt;
}
}  // namespace

bool same_output_path(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  return a == b || path_key(a) == path_key(b);
}

std::string output_taken_text(const std::string& job_id, const std::string& path) {
  return job_id + " is already writing to " + base::utf8_lossy(fs::path(path).filename().string()) +
         "; wait for it to end or choose another file";
}

jsonio::Result<std::optional<std::string>> render_job_writing_to(RenderQueue& queue, const std::string& path) {
  auto lock = queue.lock();
  if (lock.poisoned()) return poisoned();
  return writer_of(lock->jobs, path);
}

std::string render_job_id(const jsonio::Value& project, std::uint64_t secs, std::size_t position) {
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

jsonio::Result<std::string> enqueue_render_job(RenderQueue& queue, RenderJob job, bool default_output) {
  std::vector<NewRenderJob> one;
  one.push_back({std::move(job), default_output});
  auto ids = enqueue_render_jobs(queue, std::move(one));
  if (!ids) return jsonio::Error{ids.error()};
  return std::move(ids->front());
}

std::string batch_output_clash_text(const std::string& path) {
  return "two jobs of this batch write to " + base::utf8_lossy(fs::path(path).filename().string()) +
         "; choose another file for one of them";
}

jsonio::Result<std::vector<std::string>> enqueue_render_jobs(RenderQueue& queue, std::vector<NewRenderJob> batch) {
  std::vector<std::string> ids;
  {
    auto lock = queue.lock();
    if (lock.poisoned()) return poisoned();
    if (lock->run_elsewhere) return jsonio::Error{*lock->run_elsewhere};
    // Checked whole before anything is added: a refused batch leaves no job of it behind.
    for (std::size_t i = 0; i < batch.size(); ++i) {
      if (batch[i].default_output) continue;
      const std::string& out = batch[i].job.outputPath;
      if (auto other = writer_of(lock->jobs, out)) return jsonio::Error{output_taken_text(*other, out)};
      for (std::size_t k = 0; k < i; ++k)
        if (!batch[k].default_output && same_output_path(batch[k].job.outputPath, out))
          return jsonio::Error{batch_output_clash_text(out)};
    }
    std::set<std::string> taken;
    for (const auto& j : lock->jobs) taken.insert(j.id);
    for (auto& [job, default_output] : batch) {
      std::string id = job.id;
      for (int n = 2; taken.count(id); ++n) id = job.id + "-" + std::to_string(n);
      taken.insert(id);
      job.id = id;
      if (default_output) job.outputPath = default_render_output(export_temp_dir(), id, job.config.format);
      ids.push_back(id);
    }
    for (auto& n : batch) lock->jobs.push_back(std::move(n.job));
    persist_render_queue(lock->jobs, lock->store_path);
  }
  queue.wake().notify_all();
  return ids;
}

jsonio::Result<std::vector<RenderJobSnapshot>> list_render_jobs(RenderQueue& queue) {
  auto lock = queue.lock();
  if (lock.poisoned()) return poisoned();
  std::vector<RenderJobSnapshot> out;
  out.reserve(lock->jobs.size());
  for (const auto& j : lock->jobs) out.push_back(render_job_snapshot(j));
  return out;
}

jsonio::Result<bool> cancel_render_job(RenderQueue& queue, const std::string& id) {
  bool woke = false;
  bool result = false;
  {
    auto lock = queue.lock();
    if (lock.poisoned()) return poisoned();
    if (lock->run_elsewhere) return jsonio::Error{*lock->run_elsewhere};
    for (auto& j : lock->jobs) {
      if (j.id != id) continue;
      if (j.status == RenderJobStatus::Queued) {
        j.status = RenderJobStatus::Canceled;
        j.finishedAt = unix_seconds_now();
        persist_render_queue(lock->jobs, lock->store_path);
        woke = result = true;
      } else if (j.status == RenderJobStatus::Running) {
        auto f = lock->cancel_flags.find(id);
        if (f != lock->cancel_flags.end()) {
          f->second->store(true);
          result = true;
        }
      }
      break;
    }
  }
  if (woke) queue.wake().notify_all();
  return result;
}

jsonio::Result<std::size_t> clear_completed_jobs(RenderQueue& queue) {
  auto lock = queue.lock();
  if (lock.poisoned()) return poisoned();
  if (lock->run_elsewhere) return jsonio::Error{*lock->run_elsewhere};
  auto& jobs = lock->jobs;
  std::size_t before = jobs.size();
  std::erase_if(jobs, [](const RenderJob& j) { return finished(j.status); });
  std::size_t removed = before - jobs.size();
  if (removed > 0) persist_render_queue(lock->jobs, lock->store_path);
  return removed;
}

}  // namespace export_pipeline
