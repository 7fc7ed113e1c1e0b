#pragma once
// Copies a child's output into the program's own, line by line, with a prefix.

#include <functional>
#include <string>
#include <string_view>

namespace local_ai {

// Reads fd to its end: splits at LF, drops one CR before it, delivers a last line without LF,
// skips a line that is not valid UTF-8 (and a read error) and reads on; writes each line as
// "{prefix} {line}\n" through sink, several lines per call. Closes fd at the end.
void forward_child_output(int fd, std::string_view prefix, const std::function<void(std::string_view)>& sink);

// The same on a detached thread.
void start_forwarder(int fd, std::string prefix, std::function<void(std::string_view)> sink);

}  // namespace local_ai
