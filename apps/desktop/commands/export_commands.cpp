/*
 * Runs direct exports and the page's file sink. A start request is checked and given an id, then
 * handed to a detached worker thread. Worker and registry share one job record, through which
 * polls read the snapshot, cancels set a flag and the exit waits for the finished flag. The sink
 * is separate: open gives a handle, writes use it, and close syncs the file and ends it. The
 * renderer factory and the partial ledger are process-wide settings under one mutex, read once for
 * each export.
 */
#include "commands/export_commands.h"

#include <chrono>
#include <system_error>
#include <thread>

#include "base/clock.h"
#include "base/text.h"
#include "export-pipeline/disk_sink.h"
#include "export-pipeline/encoder_args.h"
#include "export-pipeline/encoder_process.h"
#include "export-pipeline/export_preflight.h"
#include "export-pipeline/partial_ledger.h"
#include "export-pipeline/queue_operations.h"
#include "json/fields.h"
#include "project-model/project.h"

namespace desktop {
namespace ep = export_pipeline;
namespace fs = std::filesystem;

namespace {
using json::Ctx;
using json::Field;
using json::Node;
using P = json::Presence;
using namespace json::fields;

using ESA = ExportStartArgs;
// The config value goes to the export pipeline's own reader, so its keys and their rules are kept
// there and not in this table.
constexpr Field<ESA> kStartFields[] = {
    {"project", P::Required, Any<&ESA::project>},
    {"config", P::Required, [](ESA& r, Node n, Ctx c) { r.config = ep::read_export_config(n, c); }},
    {"sceneId", P::Nullable, S<&ESA::sceneId>},
    {"outputPath", P::Nullable, S<&ESA::outputPath>},
    {"mediaPaths", P::Defaulted,
     [](ESA& r, Node n, Ctx c) { r.mediaPaths = json::read_map(n, c, json::read_string); }},
    {"includeAudio", P::Defaulted, B<&ESA::includeAudio>},
    {"audioWavPath", P::Nullable, S<&ESA::audioWavPath>},
};
constexpr json::Record<ESA> kStartRecord{"ExportStartArgs", kStartFields};

// Guards both slots below. Code that already holds it must not call a getter or setter here, since
// the mutex is not recursive.
std::mutex factory_mutex;
ep::ExportRendererFactory& factory_slot() {
  static ep::ExportRendererFactory f;
  return f;
}

// Empty until set_export_partial_ledger fills it. The reference may be used only while
// factory_mutex is held, so other code takes the copy that partial_ledger returns.
std::optional<fs::path>& ledger_slot() {
  static std::optional<fs::path> ledger;
  return ledger;
}
std::optional<fs::path> partial_ledger() {
  std::lock_guard<std::mutex> hold(factory_mutex);
  return ledger_slot();
}

std::string snapshot_json(const ep::ExportJobSnapshot& s) { return ep::export_snapshot_text(s); }
}  // namespace

ExportStartArgs read_export_start_args(Node n, Ctx c) { return json::read_record(n, c, kStartRecord); }

// Gives a copy of the factory put in place, or the default one while the slot is empty. An export
// keeps the copy it started with, so a later change reaches only later exports.
ep::ExportRendererFactory export_renderer_factory() {
  std::lock_guard<std::mutex> hold(factory_mutex);
  if (factory_slot()) return factory_slot();
  return default_export_renderer_factory();
}

// An empty factory brings the default back, because the getter tests the slot before using it.
void set_export_renderer_factory(ep::ExportRendererFactory factory) {
  std::lock_guard<std::mutex> hold(factory_mutex);
  factory_slot() = std::move(factory);
}

// Reaches only exports started afterwards: a running worker has captured its own copy, so its note
// is removed from the same folder it was written to.
void set_export_partial_ledger(std::optional<fs::path> ledger) {
  std::lock_guard<std::mutex> hold(factory_mutex);
  ledger_slot() = std::move(ledger);
}

// Has three outcomes: an error, a null record for an unknown id, or the record. The returned
// pointer shares ownership, so callers use the record after the registry lock is released.
json::Result<std::shared_ptr<ep::ExportJobRecord>> find_export_job(ExportJobs& jobs, const std::string& id) {
  auto lock = jobs.lock();
  if (lock.poisoned()) return json::Error{kExportJobsPoisoned};
  auto it = lock->find(id);
  if (it == lock->end()) return std::shared_ptr<ep::ExportJobRecord>();
  return it->second;
}

// Returns the first match in id order. A job that is finished, or whose status is no longer
// "running", does not hold its path.
std::optional<std::string> direct_export_writing_to(
    const std::map<std::string, std::shared_ptr<ep::ExportJobRecord>>& jobs, const std::string& path) {
  for (const auto& [id, r] : jobs) {
    if (r->finished->load()) continue;
    auto snap = r->snapshot->read();
    if (snap && snap->status == "running" && snap->outputPath && ep::same_output_path(*snap->outputPath, path))
      return id;
  }
  return std::nullopt;
}

Answer export_start_command(CommandContext& c) {
  ExportStartArgs& a = *record_arg<ExportStartArgs>(c.args, 0);
  // The typed project is needed early: it supplies the fallback scene, the project id inside the
  // job id and the input of the preflight check. The worker still gets the raw document.
  auto typed = project_model::deserialize_project_from_ref(a.project);
  if (!typed) return Answer::error("invalid project: " + typed.error());
  const std::string scene_id = a.sceneId ? *a.sceneId : typed->currentSceneId;
  const std::string base_id = "export-" + typed->metadata.id + "-" + std::to_string(base::unix_seconds_now());
  ep::ExportConfig config = a.config;
  // The two arguments only add to the config: includeAudio false leaves exportWithAudio as the
  // config had it, and a missing audioWavPath keeps the config's own. They are merged before the
  // checks so that the checks see the final values.
  if (a.includeAudio) config.exportWithAudio = true;
  if (a.audioWavPath) config.audioWavPath = a.audioWavPath;
  if (auto bad = ep::validate_export_codecs(config)) return Answer::error("unsupported export configuration: " + *bad);
  if (auto bad = ep::export_size_problem(config)) return Answer::error("unsupported export configuration: " + *bad);
  // Made absolute before the path is compared, stored or answered, so the steps below all work
  // with the same text.
  if (a.outputPath) {
    auto absolute = ep::absolute_output_path(*a.outputPath);
    if (!absolute) return Answer::error(absolute.error());
    a.outputPath = std::move(*absolute);
  }
  if (a.outputPath) {
    // Found here, the dialog can say what is wrong before anything is rendered.
    ep::ExportRoadInput probe;
    // The probe takes the project and media paths without moving them, as the worker's input is
    // filled from the same arguments further down.
    probe.scene_id = scene_id, probe.output_path = *a.outputPath, probe.config = config;
    probe.project = a.project, probe.media_paths = a.mediaPaths;
    if (auto bad = ep::check_export_inputs(probe, *typed)) return Answer::error(bad->text());
    // The render queue keeps its jobs apart from the direct exports, so the path is looked up in
    // both: here in the queue, and in the registry once that is locked.
    auto queued = ep::render_job_writing_to(*c.state->render_queue, *a.outputPath);
    if (!queued) return Answer::error(queued.error());
    if (*queued) return Answer::error(ep::output_taken_text(**queued, *a.outputPath));
  }

  ep::ExportRendererFactory factory = export_renderer_factory();
  // Held until the command returns. Choosing the id, checking the path and registering the job are
  // thus one step, and two starts at once cannot end up with the same id or both claim one path.
  auto lock = c.state->export_jobs.lock();
  if (lock.poisoned()) return Answer::error(kExportJobsPoisoned);
  // Two exports of one project in the same second keep apart: the later id gets "-2", "-3"…
  std::string id = base_id;
  for (int n = 2; lock->count(id); ++n) id = base_id + "-" + std::to_string(n);
  if (a.outputPath)
    if (auto other = direct_export_writing_to(*lock, *a.outputPath))
      return Answer::error(ep::output_taken_text(*other, *a.outputPath));
  // Without a chosen path the file goes to the export temp folder. Its name carries the job id,
  // which is unique in the registry, so the path checks above are not needed for it.
  std::string output = a.outputPath
                           ? *a.outputPath
                           : base::utf8_lossy((ep::export_temp_dir() /
                                                 ("vornelo-export-" + id + "." + ep::format_extension(config.format)))
                                                    .string());
  ep::ExportJobSnapshot snap;
  snap.jobId = id;
  snap.outputPath = output;
  auto record = std::make_shared<ep::ExportJobRecord>();
  // The snapshot is filled before the thread starts, so the first poll already finds the job id
  // and the output path.
  record->snapshot = std::make_shared<ep::SharedExportSnapshot>(std::move(snap));

  ep::ExportRoadInput input;
  input.job_id = id;
  input.scene_id = scene_id;
  input.output_path = output;
  input.config = config;
  // The arguments are spent from here on: project and media paths are moved out, and nothing below
  // may read them.
  input.project = std::move(a.project);
  input.media_paths = std::move(a.mediaPaths);
  // The worker never touches the registry, so starting it under the lock is safe, and a thread
  // that cannot start leaves nothing registered.
  // Noted before the worker can create the partial, so a kill at any point leaves it findable.
  auto ledger = partial_ledger();
  if (ledger) ep::note_partial(*ledger, id, ep::partial_output_path(output, id, config));
  try {
    // The input is passed as a thread argument because a capture would be const in this lambda and
    // could not be moved on. The record is held by shared pointer and the ledger and id by value,
    // so the detached worker does not depend on this call's locals.
    std::thread(
        [factory = std::move(factory), record, ledger, id](ep::ExportRoadInput in) {
          ep::run_export_job(std::move(in), factory, record);
          if (ledger) ep::forget_partial(*ledger, id);
        },
        std::move(input))
        .detach();
  } catch (const std::system_error& e) {
    // No worker exists to remove the note, so it is taken back here.
    if (ledger) ep::forget_partial(*ledger, id);
    return Answer::error(std::string("failed to start export thread: ") + e.what());
  }
  // Registered after the start, yet no poll can miss the job: lookups wait for the lock held here,
  // and the page learns the id only from the answer below.
  lock->emplace(id, record);
  std::string out;
  {
    json::Writer w(out);
    w.open_object().key("jobId").str(id).key("outputPath").str(output).close_object();
  }
  return Answer::json(std::move(out));
}

// Reads the latest snapshot without waiting for the worker. Finished jobs can still be polled,
// since no command here takes a record out of the registry.
Answer export_poll_command(CommandContext& c) {
  const std::string& id = arg<std::string>(c.args, 0);
  auto job = find_export_job(c.state->export_jobs, id);
  if (!job) return Answer::error(job.error());
  if (!*job) return Answer::error("export job not found: " + id);
  auto snap = (*job)->snapshot->read();
  if (!snap) return Answer::error(ep::kExportSnapshotPoisoned);
  return Answer::json(snapshot_json(*snap));
}

// Only raises the flag and answers at once. The worker may still be running afterwards, so the end
// of the job has to be read from its record.
Answer export_cancel_command(CommandContext& c) {
  const std::string& id = arg<std::string>(c.args, 0);
  auto job = find_export_job(c.state->export_jobs, id);
  if (!job) return Answer::error(job.error());
  if (!*job) return Answer::error("export job not found: " + id);
  (*job)->cancel->store(true);
  return Answer::json("null");
}

std::optional<std::string> running_export_question(AppState& state) {
  bool running = false;
  {
    auto lock = state.export_jobs.lock();
    // One the person has cancelled is only winding down (the exit waits for it): quitting then
    // loses nothing, so it is not asked about.
    if (!lock.poisoned())
      for (const auto& [id, r] : *lock) running = running || (!r->finished->load() && !r->cancel->load());
  }
  // The queue is asked only when no direct export counts as running, and after the registry lock
  // is released. A queue that cannot be listed adds nothing to the answer.
  if (!running && state.render_queue) {
    auto jobs = ep::list_render_jobs(*state.render_queue);
    if (jobs)
      for (const auto& j : *jobs) running = running || j.status == ep::RenderJobStatus::Running;
  }
  if (!running) return std::nullopt;
  return std::string("An export is running. Quit and stop it?");
}

void stop_export_jobs(AppState& state, std::chrono::milliseconds wait) {
  // The records are copied out so that the registry is not locked during the wait, and commands
  // can still reach it.
  std::vector<std::shared_ptr<ep::ExportJobRecord>> running;
  {
    auto lock = state.export_jobs.lock();
    if (lock.poisoned()) return;
    for (auto& [id, r] : *lock)
      if (!r->finished->load()) running.push_back(r);
  }
  // All are cancelled before the first wait, so they wind down side by side.
  for (auto& r : running) r->cancel->store(true);
  // One deadline covers all jobs: with a wait of 2000 ms, if the first job takes 1500 ms, the
  // others have 500 ms left together.
  const auto until = std::chrono::steady_clock::now() + wait;
  for (auto& r : running)
    while (!r->finished->load() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// ---------------------------------------------------------------------------------------------
// The disk sink.

Answer export_file_open_command(CommandContext& c) {
  auto file = ep::open_disk_sink_file(arg<std::string>(c.args, 0));
  if (!file) return Answer::error(file.error());
  // The counter is atomic and only goes up, so a handle is not given out twice in a run, even
  // after its file is closed.
  const std::string handle = "disk-sink-" + std::to_string(c.state->next_export_file_id.fetch_add(1));
  auto lock = c.state->export_files.lock();
  if (lock.poisoned()) return Answer::error("export_file_open: registry lock poisoned");
  lock->emplace(handle, std::move(*file));
  std::string out;
  json::append_string(out, handle);
  return Answer::json(std::move(out));
}

// The caller gives the position of each block, so blocks need not arrive in file order. One lock
// serves all open files, and writes to different files also take turns.
Answer export_file_write_command(CommandContext& c) {
  const std::string& handle = arg<std::string>(c.args, 0);
  const auto& bytes = arg<std::vector<std::uint8_t>>(c.args, 1);
  const std::uint64_t position = arg<std::uint64_t>(c.args, 2);
  // Held across the seek and the write, so no other write comes between them.
  auto lock = c.state->export_files.lock();
  if (lock.poisoned()) return Answer::error("export_file_write: registry lock poisoned");
  auto it = lock->find(handle);
  if (it == lock->end()) return Answer::error("export_file_write: unknown handle " + handle);
  if (auto e = ep::write_disk_sink_file(*it->second, bytes, position)) return Answer::error(*e);
  return Answer::json("null");
}

Answer export_file_close_command(CommandContext& c) {
  const std::string& handle = arg<std::string>(c.args, 0);
  std::shared_ptr<ep::DiskSinkFile> file;
  {
    auto lock = c.state->export_files.lock();
    if (lock.poisoned()) return Answer::error("export_file_close: registry lock poisoned");
    auto it = lock->find(handle);
    if (it != lock->end()) {
      // Taken out under the lock and synced after it, so a slow sync does not hold up writes to
      // other files. The handle is gone even when the sync fails, and a second close reports it as
      // unknown.
      file = std::move(it->second);
      lock->erase(it);
    }
  }
  if (!file) return Answer::error("export_file_close: unknown handle " + handle);
  if (auto e = ep::sync_disk_sink_file(*file)) return Answer::error(*e);
  return Answer::json("null");
}

}  // namespace desktop
