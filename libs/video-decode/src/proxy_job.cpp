#include "video-decode/proxy_job.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include "base/clock.h"
#include "base/process_mark.h"
#include "durable-files/file_lock.h"
#include "video-decode/ffmpeg_progress.h"
#include "video-decode/probe.h"
#include "video-decode/proxy_partial.h"
#include "process/process.h"

namespace video_decode {
namespace fs = std::filesystem;
using EK = ProxyError::Kind;

namespace {
// Held around every load-change-save of a registry file.
std::mutex registry_mutex;

// Proxy paths being made now: a second job for one path waits for the first.
std::mutex busy_mutex;
std::set<std::string> busy_paths;

// The size of a regular file (links followed); none for anything else.
std::optional<std::uint64_t> regular_file_size(const fs::path& p) {
  struct stat st{};
  if (::stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

// Holds one proxy path for the life of a job.
class PathClaim {
 public:
  PathClaim() = default;
  PathClaim(const PathClaim&) = delete;
  PathClaim& operator=(const PathClaim&) = delete;
  ~PathClaim() {
    if (claimed_) {
      std::lock_guard<std::mutex> hold(busy_mutex);
      busy_paths.erase(path_);
    }
  }
  // Waits while another job holds the path, checking the cancel flag every 100 ms; false when
  // cancelled while waiting.
  bool acquire(const std::string& path, const std::atomic<bool>& cancel) {
    for (;;) {
      {
        std::lock_guard<std::mutex> hold(busy_mutex);
        if (busy_paths.insert(path).second) {
          path_ = path;
          claimed_ = true;
          return true;
        }
      }
      if (cancel.load()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }

 private:
  std::string path_;
  bool claimed_ = false;
};
}  // namespace

ProxyRegistry ProxyCache::load_registry() const {
  std::lock_guard<std::mutex> hold(registry_mutex);
  return load_proxy_registry(registry_file());
}

std::optional<std::string> ProxyCache::save_registry(const ProxyRegistry& r) const {
  std::lock_guard<std::mutex> hold(registry_mutex);
  auto held = lock_registry();
  if (!held) return held.error();
  return save_proxy_registry(registry_file(), r);
}

std::optional<std::string> ProxyCache::change_registry(const std::function<void(ProxyRegistry&)>& change) const {
  std::lock_guard<std::mutex> hold(registry_mutex);
  auto held = lock_registry();
  if (!held) return held.error();
  ProxyRegistry r = load_proxy_registry(registry_file());
  change(r);
  return save_proxy_registry(registry_file(), r);
}

json::Result<durable::FileLock> ProxyCache::lock_registry() const {
  std::error_code ec;
  fs::create_directories(dir_, ec);
  if (ec) return json::Error{"failed to create registry dir: " + process::os_error_text(ec.value())};
  auto taken = durable::take_file_lock(dir_ / kRegistryLockName, durable::LockWait::Wait);
  if (!taken.lock) return json::Error{"failed to lock proxy registry: " + taken.error.value_or("")};
  return std::move(*taken.lock);
}

std::size_t ProxyCache::remove_partials() const {
  std::size_t removed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(dir_, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!is_proxy_partial_name(name)) continue;
    // A partial without its writer's mark was written by an older program, which is not running.
    if (auto writer = proxy_partial_writer(name); writer && base::still_running(*writer)) continue;
    std::error_code rm;
    if (it->is_regular_file(rm)) removed += fs::remove(it->path(), rm);
  }
  return removed;
}

std::variant<ProxyMade, ProxyError> ProxyCache::make(const fs::path& source, const ProxySpec& spec,
                                                     const std::atomic<bool>& cancel,
                                                     const std::function<void(double)>& on_progress) const {
  auto report = [&](double p) {
    if (on_progress) on_progress(p);
  };
  const std::string source_text = path_text(source);
  if (!regular_file_size(source)) return ProxyError{EK::SourceNotFound, source_text};
  auto info = probe_media(source.string());
  if (!info) return ProxyError{EK::Probe, info.error()};
  const std::int64_t mtime = source_mtime_secs(source);
  const fs::path proxy = proxy_file_path(dir_, source, mtime, spec);

  PathClaim claim;
  if (!claim.acquire(proxy.string(), cancel)) return ProxyError{EK::Cancelled, ""};

  // A proxy the registry does not record is never played, so a job whose record fails has
  // failed; the file stays, and the next job for the source reuses it and records it.
  auto made = [&](bool reused) -> std::variant<ProxyMade, ProxyError> {
    ProxyEntry entry{source_text, source_mtime_secs(source), source_size(source).value_or(0),
                     path_text(proxy), spec, base::unix_seconds_now()};
    if (auto failed = change_registry([&](ProxyRegistry& r) { upsert_proxy_entry(r, entry); }))
      return ProxyError{EK::Io, "the proxy was made but not recorded: " + *failed};
    return ProxyMade{proxy, reused};
  };

  // Reuse a non-empty proxy, unless the registry says it was made from a source of another size
  // (a file rewritten within the same second keeps its name's modification time).
  if (regular_file_size(proxy).value_or(0) > 0) {
    const ProxyRegistry reg = load_registry();
    auto it = reg.entries.find(source_text);
    auto now_size = source_size(source);
    const bool stale = it != reg.entries.end() && it->second.proxyPath == path_text(proxy) && now_size &&
                       *now_size != it->second.sourceSize;
    if (!stale) {
      report(1.0);
      return made(true);
    }
  }

  std::error_code ec;
  fs::create_directories(dir_, ec);
  if (ec) return ProxyError{EK::Io, "failed to create proxy cache dir: " + process::os_error_text(ec.value())};

  const fs::path partial = proxy_partial_path(proxy, base::this_process());
  fs::remove(partial, ec);

  auto args = build_proxy_ffmpeg_args(source, partial, spec, info->alpha);
  args.erase(args.begin());  // the program's name
  auto run = run_ffmpeg_progress(std::move(args), duration_micros(info->duration), cancel, on_progress);
  if (run.end == process::MessagesRun::End::Cancelled) {
    fs::remove(partial, ec);
    return ProxyError{EK::Cancelled, ""};
  }
  if (auto failure = ffmpeg_progress_failure(run)) {
    fs::remove(partial, ec);
    return ProxyError{EK::Ffmpeg, *failure};
  }
  if (::rename(partial.c_str(), proxy.c_str()) != 0)
    return ProxyError{EK::Io, "failed to finalize proxy: " + process::os_error_text(errno)};
  report(1.0);
  return made(false);
}

}  // namespace video_decode
