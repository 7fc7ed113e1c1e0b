#pragma once
// The proxy cache folder and its jobs: the registry "proxy-registry.json" beside the proxies,
// every load-change-save of it under the lock "proxy-registry.lock" beside it (so that the
// window, a second start and a script never lose each other's entries), and the job that makes
// one source's proxy (or finds it made already) and records it.

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "durable-files/file_lock.h"
#include "json/value.h"
#include "video-decode/proxy.h"

namespace video_decode {

inline constexpr const char* kRegistryLockName = "proxy-registry.lock";

// A proxy a job ended with, and whether it was there already.
struct ProxyMade {
  std::filesystem::path proxy;
  bool reused = false;
};

class ProxyCache {
 public:
  explicit ProxyCache(std::filesystem::path dir) : dir_(std::move(dir)) {}
  const std::filesystem::path& dir() const { return dir_; }
  std::filesystem::path registry_file() const { return dir_ / "proxy-registry.json"; }

  ProxyRegistry load_registry() const;
  std::optional<std::string> save_registry(const ProxyRegistry& r) const;
  // One load-change-save cycle, so that concurrent cycles never lose each other's updates.
  std::optional<std::string> change_registry(const std::function<void(ProxyRegistry&)>& change) const;

  // Removes the partial proxies whose writer no longer runs (a killed program's), so that none
  // fills the disk; another running process's stay. Call it at start, before any job of this
  // process. Answers how many were removed.
  std::size_t remove_partials() const;

  // One source to one proxy: a non-empty proxy of the same name is reused unless the registry
  // says it was made from a source of another size; else ffmpeg writes this process's partial
  // file (proxy_partial.h) that is renamed once whole (removed on every failure and on cancel).
  // A second job of this process for the same proxy waits for the first. The proxy is recorded
  // in the registry; a registry that cannot be saved fails the job (an Io error) but does not
  // undo the proxy, which the next job reuses. Progress as in run_ffmpeg_progress; 1 when a
  // proxy is reused.
  std::variant<ProxyMade, ProxyError> make(const std::filesystem::path& source, const ProxySpec& spec,
                                           const std::atomic<bool>& cancel,
                                           const std::function<void(double)>& on_progress) const;

 private:
  // Held across processes around every write of the registry; the folder is made when missing.
  json::Result<durable::FileLock> lock_registry() const;

  std::filesystem::path dir_;
};

}  // namespace video_decode
