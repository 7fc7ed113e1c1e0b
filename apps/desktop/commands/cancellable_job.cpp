/*
 * Ties a job's place in the registry to the life of one object that shares its stop flag with the
 * registry.
 */
#include "commands/cancellable_job.h"

namespace desktop {

json::Result<std::unique_ptr<CancellableJob>> CancellableJob::start(audio_ml::JobRegistry& jobs,
                                                                      const std::optional<std::string>& id,
                                                                      std::string_view prefix, std::string_view what) {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  std::string job_id;
  if (id && !id->empty()) {
    // Asked first for the clearer message; register_job is still checked, as it can refuse too.
    if (jobs.contains(*id)) return json::Error{"a " + std::string(what) + " " + *id + " is already running"};
    auto ok = jobs.register_job(*id, flag);
    if (!ok) return json::Error{ok.error()};
    job_id = *id;
  } else {
    auto made = jobs.register_new(prefix, audio_ml::unix_millis_now(), flag);
    if (!made) return json::Error{made.error()};
    job_id = *made;
  }
  // The constructor is private, so make_unique cannot call it.
  return std::unique_ptr<CancellableJob>(new CancellableJob(jobs, std::move(job_id), std::move(flag)));
}

// A destructor cannot report a failure, so the result is dropped.
CancellableJob::~CancellableJob() { (void)jobs_.remove(id_); }

}  // namespace desktop
