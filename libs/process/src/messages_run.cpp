#include "process/messages_run.h"

namespace process {

MessagesRun run_reading_messages(SpawnOptions options, const MessagesRunOptions& how) {
  options.in = Stdio::Null;
  options.out = Stdio::Null;
  options.err = Stdio::Pipe;
  MessagesRun r;
  auto child = Child::spawn(options, r.error);
  if (!child) {
    r.end = MessagesRun::End::NotStarted;
    return r;
  }
  BackgroundReader reader(child->take_stderr(), how.limit, how.keep_tail);
  std::optional<ExitStatus> status;
  if (how.cancel) {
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
  if (how.cancel) r.messages = reader.finish();
  if (status) r.status = *status;
  return r;
}

}  // namespace process
