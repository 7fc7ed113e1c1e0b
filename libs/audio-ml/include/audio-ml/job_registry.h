#pragma once
// The running audio jobs, by id, each with the cancel flag its worker watches.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/guarded.h"
#include "json/json.h"

namespace audio_ml {

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

inline constexpr const char* kJobsPoisoned = "audio_ml jobs poisoned";

// One mutex over the map, held for a single insert, removal or lookup and never across a wait,
// a spawn or an emit. An exception escaping while it is held marks the registry poisoned, and
// every later operation then fails with kJobsPoisoned.
class JobRegistry {
 public:
  // Inserts; an entry under the same id is replaced.
  json::Result<bool> register_job(std::string id, CancelFlag flag);
  // Makes "{prefix}-{ms}" and registers it; an id already registered moves on to the next
  // unused millisecond, so two jobs started in one millisecond stay apart.
  json::Result<std::string> register_new(std::string_view prefix, std::uint64_t ms, CancelFlag flag);
  // An absent id is no error.
  json::Result<bool> remove(const std::string& id);
  // Sets the flag of the registered job; false for an id that is not registered.
  json::Result<bool> cancel(const std::string& id);
  bool contains(const std::string& id);

  // For tests of the poisoned state.
  void poison_for_test();

 private:
  using JobMap = std::map<std::string, CancelFlag>;
  template <class F>
  auto guarded(F&& f) -> json::Result<std::invoke_result_t<F&, JobMap&>>;
  base::Guarded<JobMap> jobs_;
};

// Milliseconds since the Unix epoch; 0 when the clock reads before it.
using base::unix_millis_now;

}  // namespace audio_ml
