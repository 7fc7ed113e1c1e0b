/*
 * Collects what a child writes and waits for its end. The blocking read loop serves one pipe,
 * either directly or on a thread of its own, while the poll loop serves several at once on the
 * calling thread. A full run drains the outputs before it reaps, since a child blocked on a full
 * pipe would never exit. The cancellable wait reads nothing, so piped output needs another reader
 * meanwhile.
 */
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

#include "process/process.h"

namespace process {
namespace {

// Appends a chunk under the limit: the first `limit` bytes, or the last ones with keep_tail.
void keep(std::string& out, const char* p, std::size_t n, std::size_t limit, bool keep_tail) {
  if (!keep_tail) {
    if (out.size() < limit) out.append(p, std::min(n, limit - out.size()));
    return;
  }
  if (n >= limit) {
    out.assign(p + (n - limit), limit);
    return;
  }
  // Drops just enough of the oldest bytes: with limit 10, 8 bytes held and 5 arriving, 3 are
  // erased and the result is 10 again.
  if (out.size() + n > limit) out.erase(0, out.size() + n - limit);
  out.append(p, n);
}

}  // namespace

int read_all(int fd, std::string& out, std::size_t limit, bool keep_tail) {
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      keep(out, buf, static_cast<std::size_t>(n), limit, keep_tail);
      continue;
    }
    if (n == 0) return 0;
    if (errno == EINTR) continue;
    return errno;
  }
}

int drain(const std::vector<int>& fds, const std::vector<std::string*>& outs) {
  std::vector<pollfd> pfds;
  std::vector<std::string*> dest;
  for (std::size_t i = 0; i < fds.size(); ++i) {
    // A stream that is not a pipe comes in as -1; skipping it here keeps pfds and dest in step
    // with each other.
    if (fds[i] < 0) continue;
    pfds.push_back({fds[i], POLLIN, 0});
    dest.push_back(outs[i]);
  }
  int first_error = 0;
  char buf[65536];
  std::size_t open = pfds.size();
  while (open > 0) {
    int r = ::poll(pfds.data(), pfds.size(), -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    for (std::size_t i = 0; i < pfds.size(); ++i) {
      // A hang-up or error also sets revents, unasked; the read below then reports the end or the
      // error number.
      if (pfds[i].fd < 0 || pfds[i].revents == 0) continue;
      ssize_t n = ::read(pfds[i].fd, buf, sizeof buf);
      if (n > 0) {
        dest[i]->append(buf, static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && first_error == 0) first_error = errno;
      // poll ignores negative descriptors, so the entry can stay and the indexes still match dest.
      pfds[i].fd = -1;  // ended (or failed): stop watching it
      --open;
    }
  }
  return first_error;
}

// Lives on the heap because the thread holds a pointer to it. The owner touches data and error
// only after the join, so no lock is needed.
struct BackgroundReader::State {
  int fd;
  std::string data;
  int error = 0;
  std::thread thread;
  bool joined = false;
};

BackgroundReader::BackgroundReader(int fd, std::size_t limit, bool keep_tail) : s_(new State{fd, {}, 0, {}, false}) {
  try {
    s_->thread = std::thread([s = s_, limit, keep_tail] { s->error = read_all(s->fd, s->data, limit, keep_tail); });
  } catch (...) {
    // No destructor runs for a constructor that throws: the pipe and the state are let go here.
    ::close(fd);
    delete s_;
    throw;
  }
}

BackgroundReader::~BackgroundReader() {
  if (!s_->joined) s_->thread.join();
  if (s_->fd >= 0) ::close(s_->fd);
  delete s_;
}

std::string BackgroundReader::finish(int* error) {
  if (!s_->joined) {
    s_->thread.join();
    s_->joined = true;
  }
  if (error) *error = s_->error;
  return std::move(s_->data);
}

std::optional<Captured> run_captured(SpawnOptions options, int& error) {
  auto child = Child::spawn(options, error);
  if (!child) return std::nullopt;
  child->close_stdin();
  Captured c;
  int read_error = drain({child->stdout_fd(), child->stderr_fd()}, {&c.out, &c.err});
  // When drain gave up early, closing the read ends keeps a child that still writes from blocking
  // forever during the wait.
  child->close_stdout();
  child->close_stderr();
  auto st = child->wait(error);
  if (!st) return std::nullopt;
  // Looked at only after the wait, so a failed read still leaves the child reaped.
  if (read_error) {
    error = read_error;
    return std::nullopt;
  }
  c.status = *st;
  return c;
}

std::optional<ExitStatus> wait_cancellable(Child& child, const std::atomic<bool>& cancel,
                                           std::chrono::milliseconds period, bool& cancelled,
                                           int& error) {
  cancelled = false;
  error = 0;
  auto stop = [&] {
    child.kill(SIGKILL);
    int ignored = 0;
    child.wait(ignored);
    cancelled = true;
    return std::nullopt;
  };
  if (cancel.load(std::memory_order_relaxed)) return stop();
  for (;;) {
    auto st = child.try_wait(error);
    if (st) return st;
    // No status with error 0 means the child still runs.
    if (error) return std::nullopt;
    // sleep_for resumes after an interrupting signal for the time left.
    std::this_thread::sleep_for(period);
    if (cancel.load(std::memory_order_relaxed)) return stop();
  }
}

}  // namespace process
