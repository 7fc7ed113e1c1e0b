#pragma once
// A tool run that is watched rather than fed: standard input on the null device, its messages on
// standard error read on a thread of their own (so a chatty child never stalls on a full pipe)
// while the caller waits for its end, watching a cancel flag when it has one. Standard output is
// the null device too, unless the caller reads it line by line (a tool's progress reports).

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "process/process.h"

namespace process {

struct MessagesRunOptions {
  // Set: checked every `poll`; once raised the child gets SIGKILL and is reaped.
  const std::atomic<bool>* cancel = nullptr;
  std::chrono::milliseconds poll{100};
  // How much of standard error is kept: at most `limit` bytes, the last ones when keep_tail.
  std::size_t limit = static_cast<std::size_t>(-1);
  bool keep_tail = false;
  // Set: standard output is a pipe read on the calling thread, every line handed here as it comes
  // (without its "\n"; a last line without one counts too), the cancel flag seen at least every
  // `poll` while the child is quiet. A flag raised by the time the child has ended makes the run
  // Cancelled: what the child finished meanwhile is not wanted.
  std::function<void(std::string_view)> on_output_line = nullptr;
  // Called once the child has started, before anything is read.
  std::function<void()> on_started = nullptr;
};

struct MessagesRun {
  enum class End { Exited, NotStarted, WaitFailed, Cancelled };
  End end = End::Exited;
  int error = 0;        // the error number when it did not start or the wait failed
  ExitStatus status{};  // when it exited (by exit or by a signal)
  std::string messages;  // what it wrote on standard error, as far as kept
};

// The options' program and arguments (cwd, environment and die_with_parent as given; the three
// standard streams are set here). A child whose wait failed is ended before its messages are
// collected, so the reader never waits on a child that lives on.
MessagesRun run_reading_messages(SpawnOptions options, const MessagesRunOptions& how = {});

}  // namespace process
