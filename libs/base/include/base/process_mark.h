#pragma once
// A process told apart from any later one that reuses its id: its id with its start time (the
// kernel's clock ticks since boot). Files left for later starts name their writer this way, so
// that a later start removes only what belongs to a process that has ended.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace base {

struct ProcessMark {
  pid_t pid = 0;
  std::uint64_t start = 0;
  bool operator==(const ProcessMark&) const = default;
};

// The calling process.
ProcessMark this_process();
// The start time of a running process; none when no process has that id.
std::optional<std::uint64_t> process_start(pid_t pid);
// Whether the marked process still runs: its id is in use by a process that started then. A
// mark that does not read (a file written by an older program) counts as ended.
bool still_running(const ProcessMark& mark);

// "{pid} {start}", and back.
std::string mark_text(const ProcessMark& mark);
std::optional<ProcessMark> read_mark(std::string_view text);

// "{pid}-{start}": the mark as a part of a file name, and back.
std::string mark_name(const ProcessMark& mark);
std::optional<ProcessMark> read_mark_name(std::string_view text);

}  // namespace base
