/*
 * Passes a child's output from a pipe to a sink as prefixed lines, on a detached thread.
 * forward_child_output takes over the descriptor, reads to the end of input and closes it.
 * Complete lines from one read reach the sink in a single call.
 */
#include "local-ai/forwarders.h"

#include "base/text.h"

#include <unistd.h>

#include <cerrno>
#include <thread>


namespace local_ai {

void forward_child_output(int fd, std::string_view prefix, const std::function<void(std::string_view)>& sink) {
  char buf[8192];
  std::string pending;  // the start of a line whose end has not arrived
  std::string out;
  auto emit = [&](std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Tested on the whole line, not on the chunk, since a read can split a multi-byte character. A
    // line that fails is dropped.
    if (!base::valid_utf8(line)) return;
    out.append(prefix);
    out += ' ';
    out.append(line);
    out += '\n';
  };
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      break;  // a read error ends nothing but this read: the pipe is gone
    }
    if (n == 0) break;
    std::string_view chunk(buf, static_cast<std::size_t>(n));
    std::size_t start = 0;
    while (true) {
      std::size_t lf = chunk.find('\n', start);
      if (lf == std::string_view::npos) break;
      if (pending.empty()) {
        emit(chunk.substr(start, lf - start));
      } else {
        pending.append(chunk.substr(start, lf - start));
        emit(pending);
        pending.clear();
      }
      start = lf + 1;
    }
    // After "ab\ncd" the cd waits here, and a following "e\n" completes it as cde.
    pending.append(chunk.substr(start));
    if (!out.empty()) {
      sink(out);
      out.clear();
    }
  }
  // Output may end without a newline; the rest still counts as a line.
  if (!pending.empty()) emit(pending);
  if (!out.empty()) sink(out);
  ::close(fd);
}

void start_forwarder(int fd, std::string prefix, std::function<void(std::string_view)> sink) {
  if (!sink) sink = [](std::string_view) {};  // still drained, so the child never blocks
  std::thread([fd, prefix = std::move(prefix), sink = std::move(sink)] { forward_child_output(fd, prefix, sink); })
      .detach();
}

}  // namespace local_ai
