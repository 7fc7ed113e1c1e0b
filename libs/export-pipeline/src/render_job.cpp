/*
 * Reads and writes the render queue's JSON store and readies loaded jobs for another run. Field
 * tables drive the reading, while write_job and its head and tail helpers write the same keys by
 * hand, so both sides must change together. A snapshot is a job without its project and media
 * paths. Loading tells an unreadable store from a blank or absent one, and an unreadable store can
 * be moved aside. Storing goes through an atomic file write whose errors are logged.
 */
#include "export-pipeline/render_job.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <system_error>

#include "base/os_error.h"
#include "durable-files/atomic_write.h"
#include "durable-files/file_ops.h"
#include "fields.h"

namespace export_pipeline {
using namespace detail;
namespace fs = std::filesystem;

namespace {
// The position is the enum value in both directions: read_word's index is cast to RenderJobStatus,
// and to_text indexes with the status. "failed" at index 3 must therefore be the enumerator with
// value 3. The entries must stay literals, since to_text hands out data() as a C string.
constexpr std::array<std::string_view, 5> kStatus = {"queued", "running", "done", "failed",
                                                     "canceled"};

std::map<std::string, std::string> string_map(Node n, Ctx c) {
  return json::read_map(n, c, json::read_string);
}

using J = RenderJob;
// The keys must match those of write_job, write_head and write_tail. If one side is renamed alone,
// a saved queue no longer reads back, or a value is lost on the way.
constexpr Field<J> kJobFields[] = {
    {"id", P::Required, S<&J::id>},
    {"label", P::Nullable, S<&J::label>},
    {"project", P::Required, [](J& r, Node n, Ctx c) { r.project = json::read_any(n, c); }},
    {"sceneId", P::Nullable, S<&J::sceneId>},
    {"config", P::Required, [](J& r, Node n, Ctx c) { r.config = read_export_config(n, c); }},
    {"outputPath", P::Required, S<&J::outputPath>},
    {"mediaPaths", P::Defaulted, [](J& r, Node n, Ctx c) { r.mediaPaths = string_map(n, c); }},
    {"status", P::Required,
     [](J& r, Node n, Ctx c) {
       r.status = static_cast<RenderJobStatus>(json::read_word(n, c, kStatus));
     }},
    {"progress", P::Defaulted, F64<&J::progress>},
    {"frameIndex", P::Defaulted, U64<&J::frameIndex>},
    {"frameTotal", P::Defaulted, U64<&J::frameTotal>},
    {"bytesWritten", P::Nullable, U64<&J::bytesWritten>},
    {"error", P::Nullable, S<&J::error>},
    {"enqueuedAt", P::Required, U64<&J::enqueuedAt>},
    {"startedAt", P::Nullable, U64<&J::startedAt>},
    {"finishedAt", P::Nullable, U64<&J::finishedAt>},
};
constexpr json::Record<J> kJob{"RenderJob", kJobFields};

constexpr Field<QueueStore> kStoreFields[] = {
    {"version", P::Required, U32<&QueueStore::version>},
    {"jobs", P::Required,
     [](QueueStore& r, Node n, Ctx c) { r.jobs = json::read_list(n, c, read_render_job); }},
};
constexpr json::Record<QueueStore> kStore{"QueueStore", kStoreFields};

void opt_u64(json::Writer& w, std::string_view k, const std::optional<std::uint64_t>& v) {
  w.null_if_none(k, v, [](json::Writer& w, std::uint64_t x) { w.u64(x); });
}

// The shared part of a job and its snapshot, between the optional project fields.
template <class T>
void write_head(json::Writer& w, const T& j) {
  w.key("id").str(j.id);
  opt_str(w, "label", j.label);
}
template <class T>
void write_tail(json::Writer& w, const T& j) {
  w.key("status").str(to_text(j.status));
  w.key("progress").f64(j.progress);
  w.key("frameIndex").u64(j.frameIndex);
  w.key("frameTotal").u64(j.frameTotal);
  opt_u64(w, "bytesWritten", j.bytesWritten);
  opt_str(w, "error", j.error);
  w.key("enqueuedAt").u64(j.enqueuedAt);
  opt_u64(w, "startedAt", j.startedAt);
  opt_u64(w, "finishedAt", j.finishedAt);
}

void write_job(json::Writer& w, const RenderJob& j) {
  w.open_object();
  write_head(w, j);
  w.key("project").value(j.project);
  opt_str(w, "sceneId", j.sceneId);
  w.key("config");
  write_export_config(w, j.config);
  w.key("outputPath").str(j.outputPath);
  w.key("mediaPaths").open_object();
  for (const auto& [k, v] : j.mediaPaths) w.key(k).str(v);
  w.close_object();
  write_tail(w, j);
  w.close_object();
}

// Gives nothing on success and the error's text otherwise; write_file_atomic reports success as 0.
std::optional<std::string> write_atomically(const fs::path& path, std::string_view text) {
  if (int e = durable::write_file_atomic(path, text, 0644)) return base::os_error_text(e);
  return std::nullopt;
}
}  // namespace

const char* to_text(RenderJobStatus s) { return kStatus[static_cast<std::size_t>(s)].data(); }

RenderJob read_render_job(Node n, Ctx c) { return json::read_record(n, c, kJob); }
QueueStore read_queue_store(Node n, Ctx c) { return json::read_record(n, c, kStore); }

std::string queue_store_text(const std::vector<RenderJob>& jobs) {
  std::string out;
  json::Writer w(out, json::Style::Pretty);
  w.open_object();
  w.key("version").u64(1);
  w.key("jobs").open_array();
  for (const auto& j : jobs) write_job(w, j);
  w.close_array();
  w.close_object();
  return out;
}

// Copies member by member, so a field added to the snapshot shows its default until it is copied
// here as well.
RenderJobSnapshot render_job_snapshot(const RenderJob& j) {
  RenderJobSnapshot s;
  s.id = j.id;
  s.label = j.label;
  s.sceneId = j.sceneId;
  s.config = j.config;
  s.outputPath = j.outputPath;
  s.status = j.status;
  s.progress = j.progress;
  s.frameIndex = j.frameIndex;
  s.frameTotal = j.frameTotal;
  s.bytesWritten = j.bytesWritten;
  s.error = j.error;
  s.enqueuedAt = j.enqueuedAt;
  s.startedAt = j.startedAt;
  s.finishedAt = j.finishedAt;
  return s;
}

void write_render_job_snapshot(json::Writer& w, const RenderJobSnapshot& s) {
  w.open_object();
  write_head(w, s);
  opt_str(w, "sceneId", s.sceneId);
  w.key("config");
  write_export_config(w, s.config);
  w.key("outputPath").str(s.outputPath);
  write_tail(w, s);
  w.close_object();
}

std::string render_job_snapshot_text(const RenderJobSnapshot& s) {
  std::string out;
  json::Writer w(out);
  write_render_job_snapshot(w, s);
  return out;
}

LoadedQueueStore load_queue_store_checked(const fs::path& path) {
  LoadedQueueStore out;
  struct stat st;
  // With no file, or something other than a regular file at the path, the result goes back as it
  // was constructed and nothing is opened.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return out;
  std::ifstream in(path, std::ios::binary);
  // Set ahead of the first read, so that each early return below reports the file as unreadable
  // unless a later step says otherwise.
  out.state = QueueFileState::Unreadable;
  if (!in) return out;
  std::ostringstream buf;
  buf << in.rdbuf();
  if (in.bad()) return out;
  std::string text = buf.str();
  // A zero-byte or all-blank file counts as no store at all, not as a damaged one.
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) {
    out.state = QueueFileState::Missing;
    return out;
  }
  auto store = json::read_text(text, read_queue_store);
  if (!store) return out;
  out.state = QueueFileState::Loaded;
  out.store = std::move(store).value();
  return out;
}

// Folds the missing and the unreadable store into one empty answer; a caller that must tell them
// apart needs load_queue_store_checked.
std::optional<QueueStore> load_queue_store(const fs::path& path) {
  auto loaded = load_queue_store_checked(path);
  if (loaded.state != QueueFileState::Loaded) return std::nullopt;
  return std::move(loaded.store);
}

// True means the file now lies under the aside name. An empty path from keep_aside means it could
// not be moved, with the reason in e.
bool keep_unreadable_queue_store(const fs::path& path, std::ostream& log) {
  int e = 0;
  const fs::path aside = durable::keep_aside(path, ".bad", e);
  if (aside.empty()) {
    log << "[render-queue] " << path.string() << " could not be read and could not be kept aside: "
        << base::os_error_text(e) << "; the queue starts empty\n";
    return false;
  }
  log << "[render-queue] " << path.string() << " could not be read; kept it as " << aside.string()
      << " and started with an empty queue\n";
  return true;
}

// A job still marked running in a loaded store has no run behind it, so it starts over. One
// stopped at frame 40 of 100 becomes queued with frameIndex 0 and no start time, while frameTotal
// stays 100 and enqueuedAt is kept.
void requeue_interrupted(std::vector<RenderJob>& jobs) {
  for (auto& j : jobs) {
    if (j.status != RenderJobStatus::Running) continue;
    j.status = RenderJobStatus::Queued;
    j.progress = 0;
    j.frameIndex = 0;
    j.startedAt.reset();
  }
}

// Serializes and writes in one call, without the generation check of finish_store_write. If
// serializing throws, the function returns before touching the file, so the earlier store stays.
void persist_render_queue(const std::vector<RenderJob>& jobs,
                          const std::optional<fs::path>& store_path) {
  if (!store_path) return;
  std::string text;
  try {
    text = queue_store_text(jobs);
  } catch (const std::exception& e) {
    std::cerr << "[render-queue] failed to serialize queue: " << e.what() << "\n";
    return;
  }
  store_render_queue_text(*store_path, text);
}

void store_render_queue_text(const fs::path& store_path, std::string_view text) {
  std::error_code ec;
  // A bare file name has no parent to create. The error code is not looked at, because a directory
  // that could not be made shows up as a failed write just below.
  if (store_path.has_parent_path()) fs::create_directories(store_path.parent_path(), ec);
  if (auto err = write_atomically(store_path, text))
    std::cerr << "[render-queue] failed to persist queue: " << *err << "\n";
}

}  // namespace export_pipeline
