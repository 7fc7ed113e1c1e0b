#pragma once
// Partial files left by a program that was killed mid-export. A direct export notes its partial
// file and its own process (id and start time) in a ledger folder while it runs; a later start
// removes the noted partials of processes that have ended, never one another running instance
// still writes. The partials of restored queued jobs are removed by the one process that runs
// the queue (see render_queue_lock.h).

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "export-pipeline/render_job.h"

namespace export_pipeline {

// Records that job_id writes partial (the ledger folder is created when missing). Best effort:
// a ledger that cannot be written costs only the clean-up after a kill.
void note_partial(const std::filesystem::path& ledger, const std::string& job_id,
                  const std::filesystem::path& partial);
// The job has ended and removed its own partial.
void forget_partial(const std::filesystem::path& ledger, const std::string& job_id);
// Removes every partial the ledger names for a process that no longer runs, and those notes;
// a named file whose name is not the partial name of its job ("{name}.{job}.partial.{ext}") is
// left alone. Answers how many files were removed.
std::size_t remove_noted_partials(const std::filesystem::path& ledger);
// Removes the partial file of each job, where one is left.
std::size_t remove_job_partials(const std::vector<RenderJob>& jobs);
// Removes the private intermediates of exports with sound ("vornelo-export-video-{pid}-…" and
// "vornelo-export-sound-{pid}-…", ours) whose program no longer runs; another running instance
// keeps its own. Answers how many files were removed.
std::size_t remove_stale_intermediates(const std::filesystem::path& temp_dir);

}  // namespace export_pipeline
