/*
 * Keeps each production job's status as a JSON file in a folder of its own. Starting a job creates
 * the folder and the first status; an update reads that file, changes some keys and writes it all
 * back; a poll reads it and picks out the stage, progress and error. Updates and polls need a job
 * that was started, since they create no folder and answer "not found" without a status file.
 */
#include "generation/production_store.h"

#include <sys/stat.h>

#include "base/text.h"
#include "durable-files/atomic_write.h"
#include "durable-files/file_ops.h"

namespace generation {
namespace fs = std::filesystem;
using json::Value;

namespace {
constexpr const char* kStatusFile = "status.json";

std::string not_found(std::string_view job_id) { return "Production job not found: " + std::string(job_id); }

json::Result<fs::path> store_root(const fs::path& config_path) {
  fs::path parent = config_path.parent_path();
  // A bare file name such as "settings.json" has no parent and is refused; "/a/settings.json"
  // gives "/a/production".
  if (parent.empty()) return json::Error{"No config dir"};
  return parent / "production";
}

// The status file of an existing job, or the not-found text.
json::Result<fs::path> existing_status_file(const fs::path& config_path, std::string_view job_id) {
  auto root = store_root(config_path);
  if (!root) return json::Error{root.error()};
  // The id must be checked before the join: one starting with "/" would replace the root path
  // altogether. A bad id gets the same text as a job that does not exist.
  if (!valid_job_id(job_id)) return json::Error{not_found(job_id)};
  fs::path file = *root / std::string(job_id) / kStatusFile;
  struct stat st;
  if (::stat(file.c_str(), &st) != 0) return json::Error{not_found(job_id)};
  return file;
}

json::Result<Value> read_status(const fs::path& file) {
  std::string text;
  if (int err = durable::read_file(file, text)) return json::Error{"Failed to read job status: " + durable::error_text(err)};
  // Checked before parsing, so bad bytes are reported as a read failure and not as bad JSON.
  if (!base::valid_utf8(text)) return json::Error{"Failed to read job status: stream did not contain valid UTF-8"};
  auto v = json::parse_value(text);
  if (!v) return json::Error{"Invalid job status JSON: " + v.error()};
  return std::move(*v);
}

// A new file replaces the old one whole, so a poll never reads a partial status.
std::optional<std::string> write_status(const fs::path& file, const Value& status) {
  if (int err = durable::write_file_atomic(file, status_file_text(status), 0644))
    return "Failed to write job status: " + durable::error_text(err);
  return std::nullopt;
}
}  // namespace

std::string production_job_id(std::string_view project_id, std::int64_t unix_seconds) {
  // A time of -5 for project "p" gives "prod-p-0".
  return "prod-" + std::string(project_id) + "-" + std::to_string(unix_seconds < 0 ? 0 : unix_seconds);
}

bool valid_job_id(std::string_view id) {
  // "." and ".." would name the store itself or the folder above it, and a NUL would cut the path
  // short in C calls such as stat.
  return !id.empty() && id != "." && id != ".." && id.find('/') == std::string_view::npos &&
         id.find('\0') == std::string_view::npos;
}

std::string status_file_text(const Value& status) { return json::to_text(status, json::Style::Pretty); }

json::Result<ProductionJobStatus> start_production(const fs::path& config_path, std::string_view project_id,
                                                     std::string_view style, const Value& payload,
                                                     std::int64_t unix_seconds) {
  // Only these two need refusing: the "prod-" prefix keeps the id from being empty, "." or "..",
  // so the result passes valid_job_id later.
  if (project_id.find('/') != std::string_view::npos || project_id.find('\0') != std::string_view::npos)
    return json::Error{"Invalid projectId: a project id may not contain \"/\""};
  std::string job_id = production_job_id(project_id, unix_seconds);
  auto root = store_root(config_path);
  if (!root) return json::Error{root.error()};
  fs::path dir = *root / job_id;
  if (int err = durable::create_dirs(dir, 0777)) return json::Error{"Failed to create job dir: " + durable::error_text(err)};
  const float progress = 0.05f;
  Value status = Value::object();
  status["job_id"] = job_id;
  status["project_id"] = std::string(project_id);
  status["style"] = std::string(style);
  status["stage"] = "setup";
  status["progress"] = static_cast<double>(progress);
  status["payload"] = payload;
  if (auto err = write_status(dir / kStatusFile, status)) return json::Error{*err};
  return ProductionJobStatus{job_id, "setup", progress, std::nullopt};
}

json::Result<bool> update_production_status(const fs::path& config_path, std::string_view job_id,
                                              std::string_view stage, float progress,
                                              const std::optional<Value>& scenes,
                                              const std::optional<std::string>& error) {
  auto file = existing_status_file(config_path, job_id);
  if (!file) return json::Error{file.error()};
  auto status = read_status(*file);
  if (!status) return json::Error{status.error()};
  Value& s = *status;
  // A file that holds no object is not a status this store wrote: it is left as it is.
  if (!s.is_object()) return true;
  s["stage"] = std::string(stage);
  // A progress that is not finite is stored as null, which a poll then reads as 0.
  s["progress"] = json::number(static_cast<double>(progress));
  // Absent scenes leave the stored ones alone, while an absent error removes the stored one, so a
  // job that recovers stops reporting it.
  if (scenes && !scenes->is_null()) s["scenes"] = *scenes;
  if (error)
    s["error"] = *error;
  else
    s.erase("error");
  if (auto err = write_status(*file, s)) return json::Error{*err};
  return true;
}

json::Result<ProductionJobStatus> poll_production(const fs::path& config_path, std::string_view job_id) {
  auto file = existing_status_file(config_path, job_id);
  if (!file) return json::Error{file.error()};
  auto status = read_status(*file);
  if (!status) return json::Error{status.error()};
  const Value& s = *status;
  // These values stand wherever the file lacks a key or holds the wrong type; the id is the one
  // asked for, not the one stored.
  ProductionJobStatus out{std::string(job_id), "setup", 0, std::nullopt};
  if (!s.is_object()) return out;
  if (auto it = s.find("stage"); it != s.end() && it->is_string()) out.stage = it->get<std::string>();
  if (auto it = s.find("progress"); it != s.end() && it->is_number()) out.progress = static_cast<float>(it->get<double>());
  if (auto it = s.find("error"); it != s.end() && it->is_string()) out.error = it->get<std::string>();
  return out;
}

}  // namespace generation
