#include "process/messages_run.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

namespace process {
namespace {

// Hands the lines of the child's standard output to on_line until the output ends (or a read
// fails); false when the cancel flag rose first.
bool read_output_lines(int fd, const MessagesRunOptions& how) {
  std::string pending;
  char buf[8192];
  const int timeout = static_cast<int>(how.poll.count());
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    const int pr = ::poll(&p, 1, how.cancel ? timeout : -1);
    if (how.cancel && how.cancel->load()) return false;
    if (pr < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (pr == 0) continue;
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      break;
    }
    if (n == 0) break;
    pending.append(buf, static_cast<std::size_t>(n));
    std::size_t start = 0, nl;
    while ((nl = pending.find('\n', start)) != std::string::npos) {
      how.on_output_line(std::string_view(pending).substr(start, nl - start));
      start = nl + 1;
    }
    pending.erase(0, start);
  }
  if (!pending.empty()) how.on_output_line(pending);
  return true;
}

}  // namespace

MessagesRun run_reading_messages(SpawnOptions options, const MessagesRunOptions& how) {
  const bool reads_output = static_cast<bool>(how.on_output_line);
  options.in = Stdio::Null;
  options.out = reads_output ? Stdio::Pipe : Stdio::Null;
  options.err = Stdio::Pipe;
  MessagesRun r;
  auto child = Child::spawn(options, r.error);
  if (!child) {
    r.end = MessagesRun::End::NotStarted;
    return r;
  }
  BackgroundReader reader(child->take_stderr(), how.limit, how.keep_tail);
  if (how.on_started) how.on_started();
  if (reads_output) {
    if (!read_output_lines(child->stdout_fd(), how)) {
      child->terminate();
      r.messages = reader.finish();
      r.end = MessagesRun::End::Cancelled;
      return r;
    }
    child->close_stdout();
  }
  std::optional<ExitStatus> status;
  if (reads_output) {
    // The end of its output is the child's end: waiting on is short, and a flag raised by now
    // still counts.
    status = child->wait(r.error);
    if (status && how.cancel && how.cancel->load()) r.end = MessagesRun::End::Cancelled;
  } else if (how.cancel) {
    bool cancelled = false;
    status = wait_cancellable(*child, *how.cancel, how.poll, cancelled, r.error);
    if (cancelled) r.end = MessagesRun::End::Cancelled;
  } else {
    // Without a flag to watch, the end of the pipe is the end of the child's writing.
    r.messages = reader.finish();
    status = child->wait(r.error);
  }
  if (!status && r.end != MessagesRun::End::Cancelled) {
    r.end = MessagesRun::End::WaitFailed;
    child->terminate();  // the reader's pipe ends once the child is gone
  }
  if (how.cancel || reads_output) r.messages = reader.finish();
  if (status) r.status = *status;
  return r;
}

}  // namespace process
