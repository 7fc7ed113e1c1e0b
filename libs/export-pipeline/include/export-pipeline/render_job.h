#pragma once
// The render queue's job record, the store file "render-queue.json" and the job snapshot the
// interface receives.

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "export-pipeline/export_config.h"
#include "json/json.h"

namespace export_pipeline {

enum class RenderJobStatus : std::uint8_t { Queued, Running, Done, Failed, Canceled };
const char* to_text(RenderJobStatus s);

struct RenderJob {
  std::string id;
  std::optional<std::string> label;
  json::Value project;  // the document as the interface sent it, kept verbatim
  std::optional<std::string> sceneId;
  ExportConfig config;
  std::string outputPath;
  std::map<std::string, std::string> mediaPaths;
  RenderJobStatus status = RenderJobStatus::Queued;
  double progress = 0;
  std::uint64_t frameIndex = 0;
  std::uint64_t frameTotal = 0;
  std::optional<std::uint64_t> bytesWritten;
  std::optional<std::string> error;
  std::uint64_t enqueuedAt = 0;
  std::optional<std::uint64_t> startedAt;
  std::optional<std::uint64_t> finishedAt;
};

struct QueueStore {
  std::uint32_t version = 1;
  std::vector<RenderJob> jobs;
};

// A job without its project and media paths; what crosses to the interface.
struct RenderJobSnapshot {
  std::string id;
  std::optional<std::string> label;
  std::optional<std::string> sceneId;
  ExportConfig config;
  std::string outputPath;
  RenderJobStatus status = RenderJobStatus::Queued;
  double progress = 0;
  std::uint64_t frameIndex = 0;
  std::uint64_t frameTotal = 0;
  std::optional<std::uint64_t> bytesWritten;
  std::optional<std::string> error;
  std::uint64_t enqueuedAt = 0;
  std::optional<std::uint64_t> startedAt;
  std::optional<std::uint64_t> finishedAt;
};

RenderJob read_render_job(json::Node n, json::Ctx c);
QueueStore read_queue_store(json::Node n, json::Ctx c);

// The whole store as the file holds it (pretty, version 1, every optional key as null).
std::string queue_store_text(const std::vector<RenderJob>& jobs);

RenderJobSnapshot render_job_snapshot(const RenderJob& job);
void write_render_job_snapshot(json::Writer& w, const RenderJobSnapshot& s);
// Compact text of one snapshot.
std::string render_job_snapshot_text(const RenderJobSnapshot& s);

// Reads the store file: none when the path is not a regular file, is not UTF-8 text or does not
// read as a store (any fault discards the whole file).
std::optional<QueueStore> load_queue_store(const std::filesystem::path& path);

// The same read, telling a file that is not there (or holds nothing but white space) from one
// that is there and does not read: the latter may hold queued work worth keeping.
enum class QueueFileState : std::uint8_t { Missing, Loaded, Unreadable };
struct LoadedQueueStore {
  QueueFileState state = QueueFileState::Missing;
  QueueStore store;
};
LoadedQueueStore load_queue_store_checked(const std::filesystem::path& path);

// Puts an unreadable store aside as "{path}.bad-{unix seconds}" (never replacing an older one,
// see durable::keep_aside) and logs a
// "[render-queue] " line naming both files. Answers whether it was moved.
bool keep_unreadable_queue_store(const std::filesystem::path& path, std::ostream& log);

// Jobs left running by an earlier run go back to the queue: queued, progress 0, frame index 0,
// no start time. Everything else stays as read.
void requeue_interrupted(std::vector<RenderJob>& jobs);

// Writes the store file: creates the parent directory, then replaces the file through a
// temporary file and a rename, so a crash mid-write never leaves a truncated queue behind.
// Problems are printed with the "[render-queue] " prefix and never reach the caller.
void persist_render_queue(const std::vector<RenderJob>& jobs,
                          const std::optional<std::filesystem::path>& store_path);
// The same write of a store text made earlier (queue_store_text), with the same reports.
void store_render_queue_text(const std::filesystem::path& store_path, std::string_view text);

}  // namespace export_pipeline
