/*
 * Runs one ffmpeg child to its end on the calling thread, turning the progress lines on its stdout
 * into fractions for a callback while a second thread collects its stderr. The run record says how
 * the child ended and carries its exit status or system error with the collected messages. The
 * second function then reduces that record to an error text, so it is called on a finished run.
 */
#include "media-decode/ffmpeg_progress.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "base/text.h"
#include "media-decode/proxy.h"
#include "media-decode/tool_location.h"

namespace media_decode {

// Nothing is added to args, so they must themselves make ffmpeg write its progress report to
// stdout. An empty on_progress is allowed.
process::MessagesRun run_ffmpeg_progress(std::vector<std::string> args, std::int64_t duration_us,
                                         const std::atomic<bool>& cancel, const std::function<void(double)>& on_progress,
                                         std::size_t keep_messages) {
  using End = process::MessagesRun::End;
  process::MessagesRun run;
  process::SpawnOptions o;
  o.program = resolve_tool_path("FFMPEG_PATH", "ffmpeg");
  o.args = std::move(args);
  o.out = process::Stdio::Pipe;
  o.err = process::Stdio::Pipe;
  // Killed with the program: an orphan would finish a file nobody takes.
  o.die_with_parent = true;
  auto child = process::Child::spawn(o, run.error);
  if (!child) {
    run.end = End::NotStarted;
    return run;
  }
  // Read on a thread of its own, so that an ffmpeg writing many messages never stalls.
  process::BackgroundReader err_reader(child->take_stderr(), keep_messages, true);
  auto report = [&](double p) {
    if (on_progress) on_progress(p);
  };
  auto handle_line = [&](std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!base::valid_utf8(line)) return;
    // The prefix is 12 characters long: "out_time_us=1500000" hands on "1500000".
    if (line.rfind("out_time_us=", 0) == 0) {
      if (auto p = proxy_progress_of(line.substr(12), duration_us)) report(*p);
    } else if (line == "progress=end") {
      // Reported before the exit status is known, so 1.0 alone does not mean success.
      report(1.0);
    }
  };
  auto cancelled = [&] {
    child->terminate();
    run.messages = err_reader.finish();
    run.end = End::Cancelled;
    return run;
  };

  report(0.0);
  const int fd = child->stdout_fd();
  std::string pending;
  char buf[8192];
  for (;;) {
    // Waking at least every 100 ms lets a cancel be seen while ffmpeg is quiet.
    pollfd p{fd, POLLIN, 0};
    const int pr = ::poll(&p, 1, 100);
    if (cancel.load()) return cancelled();
    if (pr < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // A closed pipe also makes poll return above zero, and the read below then gives 0 and ends
    // the loop.
    if (pr == 0) continue;
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      break;
    }
    if (n == 0) break;
    pending.append(buf, static_cast<std::size_t>(n));
    std::size_t start = 0, nl;
    // A read may stop inside a line: "out_time_us=15" followed by "00\nprog" handles
    // "out_time_us=1500" and keeps "prog" for the next read.
    while ((nl = pending.find('\n', start)) != std::string::npos) {
      handle_line(std::string_view(pending).substr(start, nl - start));
      start = nl + 1;
    }
    pending.erase(0, start);
  }
  if (!pending.empty()) handle_line(pending);
  // After a read error ffmpeg may still be writing; with the read end closed it cannot block on a
  // full pipe while it is waited for.
  child->close_stdout();

  auto status = child->wait(run.error);
  if (!status) {
    // Ended first: the reader waits for the end of a pipe that a living child would hold open.
    child->terminate();
    run.messages = err_reader.finish();
    run.end = End::WaitFailed;
    return run;
  }
  run.status = *status;
  run.messages = err_reader.finish();
  run.end = cancel.load() ? End::Cancelled : End::Exited;
  return run;
}

// None stands for a cancelled run as well as a successful one; run.end tells them apart.
std::optional<std::string> ffmpeg_progress_failure(const process::MessagesRun& run) {
  using End = process::MessagesRun::End;
  switch (run.end) {
    case End::Cancelled:
      return std::nullopt;
    case End::NotStarted:
      return "failed to spawn ffmpeg: " + process::os_error_text(run.error);
    case End::WaitFailed:
      return "failed to wait for ffmpeg: " + process::os_error_text(run.error);
    case End::Exited:
      break;
  }
  if (run.status.success()) return std::nullopt;
  const std::string_view messages = base::valid_utf8(run.messages) ? std::string_view(run.messages) : "";
  return "ffmpeg exited with " + process::exit_status_text(run.status) + ": " +
         std::string(base::trim_white_space(messages));
}

}  // namespace media_decode
