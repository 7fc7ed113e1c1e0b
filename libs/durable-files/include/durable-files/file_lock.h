#pragma once
// An advisory lock file beside a store, for the stores several processes share (the window, a
// second start and every vornelo-cli probe on one data folder): whoever holds the exclusive lock
// changes the store, the others wait or refuse. The kernel lets go of the lock when its holder
// ends, however it ends, so a holder that is gone never keeps anyone out. Locks of one process
// exclude each other too: each attempt opens the file afresh.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace durable {

// The held lock; closing it (or ending the process) lets the next holder in.
class FileLock {
 public:
  FileLock() = default;
  explicit FileLock(int fd) : fd_(fd) {}
  FileLock(FileLock&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  FileLock& operator=(FileLock&& o) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

enum class LockWait { Wait, Try };

struct FileLockAttempt {
  std::optional<FileLock> lock;  // taken
  // Not taken (only with Try): what the holder wrote into the file (trailing line ends dropped;
  // empty while it is still writing it).
  std::string holder;
  // The file could not be made or locked: "cannot open {path}: {os error}" or "cannot lock ...".
  std::optional<std::string> error;
};

// Opens path (made 0600 when missing, never through a link at its name; its folder must exist)
// and locks it exclusively, waiting for the holder with Wait or answering at once with Try.
// Once taken, `mark` (when not empty) replaces the file's text, for the others' messages.
FileLockAttempt take_file_lock(const std::filesystem::path& path, LockWait wait, std::string_view mark = {});

}  // namespace durable
