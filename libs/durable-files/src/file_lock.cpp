/*
 * The lock is a kernel flock on an open descriptor, and FileLock owns that descriptor, so the lock
 * lasts exactly as long as the object that holds it.
 */
#include "durable-files/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "base/os_error.h"

namespace durable {
namespace fs = std::filesystem;

FileLock& FileLock::operator=(FileLock&& o) noexcept {
  if (this != &o) {
    // A lock already held here is let go before the other one is taken over.
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.fd_;
    o.fd_ = -1;
  }
  return *this;
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the last descriptor releases the lock
}

FileLockAttempt take_file_lock(const fs::path& path, LockWait wait, std::string_view mark) {
  FileLockAttempt out;
  // Opened without O_TRUNC, since the file may still carry the text of a holder; it is emptied
  // only once the lock is ours. Reading and writing are both needed, for the holder's text and for
  // our mark.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    out.error = "cannot open " + path.string() + ": " + base::os_error_text(errno);
    return out;
  }
  const int how = wait == LockWait::Wait ? LOCK_EX : LOCK_EX | LOCK_NB;
  int rc;
  while ((rc = ::flock(fd, how)) != 0 && errno == EINTR) {
  }
  if (rc != 0) {
    const int e = errno;
    if (e == EWOULDBLOCK) {
      char buf[128];
      const ssize_t n = ::pread(fd, buf, sizeof buf, 0);
      if (n > 0) out.holder.assign(buf, static_cast<std::size_t>(n));
      while (!out.holder.empty() && (out.holder.back() == '\n' || out.holder.back() == '\0')) out.holder.pop_back();
    } else {
      out.error = "cannot lock " + path.string() + ": " + base::os_error_text(e);
    }
    ::close(fd);
    return out;
  }
  if (!mark.empty()) {
    // Emptied first, or a shorter mark would keep the old tail: "pid 7" over "pid 12345" would
    // read "pid 72345".
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, mark.data(), mark.size(), 0) < 0) {
      // The lock holds all the same; only the holder's mark is missing for the others' messages.
    }
  }
  out.lock.emplace(fd);
  return out;
}

}  // namespace durable
