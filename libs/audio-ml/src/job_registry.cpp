#include "audio-ml/job_registry.h"

#include <chrono>

namespace audio_ml {

template <class F>
auto JobRegistry::guarded(F&& f) -> jsonio::Result<std::invoke_result_t<F&>> {
  std::lock_guard<std::mutex> hold(mutex_);
  if (poisoned_) return jsonio::Error{kJobsPoisoned};
  try {
    return f();
  } catch (...) {
    poisoned_ = true;
    return jsonio::Error{kJobsPoisoned};
  }
}

jsonio::Result<bool> JobRegistry::register_job(std::string id, CancelFlag flag) {
  return guarded([&] {
    jobs_[std::move(id)] = std::move(flag);
    return true;
  });
}

jsonio::Result<std::string> JobRegistry::register_new(std::string_view prefix, std::uint64_t ms, CancelFlag flag) {
  return guarded([&] {
    std::string id;
    for (;; ++ms) {
      id = std::string(prefix) + "-" + std::to_string(ms);
      if (!jobs_.count(id)) break;
    }
    jobs_.emplace(id, std::move(flag));
    return id;
  });
}

jsonio::Result<bool> JobRegistry::remove(const std::string& id) {
  return guarded([&] { return jobs_.erase(id) > 0; });
}

jsonio::Result<bool> JobRegistry::cancel(const std::string& id) {
  return guarded([&] {
    auto it = jobs_.find(id);
    if (it == jobs_.end()) return false;
    it->second->store(true);
    return true;
  });
}

bool JobRegistry::contains(const std::string& id) {
  auto r = guarded([&] { return jobs_.count(id) > 0; });
  return r && *r;
}

void JobRegistry::poison_for_test() {
  std::lock_guard<std::mutex> hold(mutex_);
  poisoned_ = true;
}

std::uint64_t unix_millis_now() {
  auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

}  // namespace audio_ml
