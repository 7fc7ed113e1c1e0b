#include "export-pipeline/render_queue_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "base/os_error.h"
#include "base/process_mark.h"
#include "durable-files/file_ops.h"

namespace fs = std::filesystem;

namespace export_pipeline {

QueueRunLock::~QueueRunLock() {
  if (fd_ >= 0) ::close(fd_);
}

QueueRunAttempt take_queue_run_lock(const fs::path& store_path) {
  QueueRunAttempt out;
  const fs::path dir = store_path.parent_path().empty() ? fs::path(".") : store_path.parent_path();
  if (int e = durable::create_dirs(dir, 0700)) {
    out.error = "cannot create " + dir.string() + ": " + base::os_error_text(e);
    return out;
  }
  const fs::path path = dir / kQueueLockName;
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    out.error = "cannot open " + path.string() + ": " + base::os_error_text(errno);
    return out;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int e = errno;
    if (e == EWOULDBLOCK) {
      char buf[64];
      const ssize_t n = ::pread(fd, buf, sizeof buf, 0);
      if (n > 0) out.runner.assign(buf, static_cast<std::size_t>(n));
      while (!out.runner.empty() && (out.runner.back() == '\n' || out.runner.back() == '\0')) out.runner.pop_back();
    } else {
      out.error = "cannot lock " + path.string() + ": " + base::os_error_text(e);
    }
    ::close(fd);
    return out;
  }
  const std::string text = base::mark_text(base::this_process()) + "\n";
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, text.data(), text.size(), 0) < 0) {
    // The lock holds all the same; only the runner's mark is missing for the others' messages.
  }
  out.lock = std::make_shared<QueueRunLock>(fd);
  return out;
}

std::string queue_run_elsewhere_text(const std::string& runner) {
  const auto mark = base::read_mark(runner);
  const std::string who = mark ? " (process " + std::to_string(mark->pid) + ")" : "";
  return "the render queue is run by another running instance of the program" + who +
         "; change it there, or once that instance has ended";
}

}  // namespace export_pipeline
