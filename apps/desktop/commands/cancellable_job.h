#pragma once
// A back-end job its caller may stop: registered under the id the caller chose (so that its
// Cancel can name the job before the answer comes) or under a new one, with the flag the work
// watches, and taken out of the registry again however the work ends.

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "audio-ml/job_registry.h"
#include "json/json.h"

namespace desktop {

class CancellableJob {
 public:
  // "a {what} {id} is already running" when the caller's id is taken; `prefix` names new ids.
  static json::Result<std::unique_ptr<CancellableJob>> start(audio_ml::JobRegistry& jobs,
                                                               const std::optional<std::string>& id,
                                                               std::string_view prefix, std::string_view what);
  ~CancellableJob();
  CancellableJob(const CancellableJob&) = delete;
  CancellableJob& operator=(const CancellableJob&) = delete;

  const std::string& id() const { return id_; }
  const std::atomic<bool>& cancelled() const { return *flag_; }

 private:
  CancellableJob(audio_ml::JobRegistry& jobs, std::string id, audio_ml::CancelFlag flag)
      : jobs_(jobs), id_(std::move(id)), flag_(std::move(flag)) {}
  audio_ml::JobRegistry& jobs_;
  std::string id_;
  audio_ml::CancelFlag flag_;
};

}  // namespace desktop
