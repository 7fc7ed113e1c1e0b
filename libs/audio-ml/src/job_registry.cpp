/*
 * Tracks running jobs as a map from id to cancel flag behind one lock. Every map access goes
 * through a single guarded helper, so an exception inside one operation poisons the lock and later
 * operations return an error instead of using a half-changed map.
 */
#include "audio-ml/job_registry.h"

#include <chrono>

namespace audio_ml {

template <class F>
auto JobRegistry::guarded(F&& f) -> json::Result<std::invoke_result_t<F&, JobMap&>> {
  auto hold = jobs_.lock();
  if (hold.poisoned()) return json::Error{kJobsPoisoned};
  try {
    return f(*hold);
  } catch (...) {
    hold.poison();
    return json::Error{kJobsPoisoned};
  }
}

json::Result<bool> JobRegistry::register_job(std::string id, CancelFlag flag) {
  return guarded([&](JobMap& jobs) {
    // An id that is already present gets its flag replaced, unlike in register_new.
    jobs[std::move(id)] = std::move(flag);
    return true;
  });
}

json::Result<std::string> JobRegistry::register_new(std::string_view prefix, std::uint64_t ms, CancelFlag flag) {
  return guarded([&](JobMap& jobs) {
    std::string id;
    // Searching and inserting happen under one lock, so two callers cannot get the same id. With
    // "mix-1000" taken, a request for 1000 yields "mix-1001".
    for (;; ++ms) {
      id = std::string(prefix) + "-" + std::to_string(ms);
      if (!jobs.count(id)) break;
    }
    jobs.emplace(id, std::move(flag));
    return id;
  });
}

json::Result<bool> JobRegistry::remove(const std::string& id) {
  return guarded([&](JobMap& jobs) { return jobs.erase(id) > 0; });
}

json::Result<bool> JobRegistry::cancel(const std::string& id) {
  return guarded([&](JobMap& jobs) {
    auto it = jobs.find(id);
    if (it == jobs.end()) return false;
    // Only the flag changes; the entry stays until the job removes itself.
    it->second->store(true);
    return true;
  });
}

bool JobRegistry::contains(const std::string& id) {
  auto r = guarded([&](JobMap& jobs) { return jobs.count(id) > 0; });
  // A poisoned registry answers false.
  return r && *r;
}

void JobRegistry::poison_for_test() { jobs_.poison(); }

}  // namespace audio_ml
