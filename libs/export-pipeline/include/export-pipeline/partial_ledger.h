#pragma once
// Partial files left by a program that was killed mid-export. A direct export notes its partial
// file in a ledger folder while it runs; at the next start every noted partial, and the partial
// of every restored queued job, is removed: none of those jobs is running then.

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
// Removes every partial the ledger names and the notes; a named file whose name is not the
// partial name of its job ("{name}.{job}.partial.{ext}") is left alone. Answers how many files
// were removed.
std::size_t remove_noted_partials(const std::filesystem::path& ledger);
// Removes the partial file of each job, where one is left.
std::size_t remove_job_partials(const std::vector<RenderJob>& jobs);
// Removes the private intermediates of exports with sound ("vornelo-export-video-{pid}-…" and
// "vornelo-export-sound-{pid}-…", ours) whose program no longer runs; another running instance
// keeps its own. Answers how many files were removed.
std::size_t remove_stale_intermediates(const std::filesystem::path& temp_dir);

}  // namespace export_pipeline
