/*
 * Identifies a process by its id and the start time in /proc/{pid}/stat. Marks are written as two
 * numbers with a separator, and both forms are read back by one strict parser. A mark counts as
 * running only while the same id still shows the same start time.
 */
#include "base/process_mark.h"

#include <unistd.h>

#include <charconv>
#include <fstream>
#include <iterator>

namespace base {

std::optional<std::uint64_t> process_start(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name may hold spaces and parentheses; the fields after it are plain numbers.
  const std::size_t close = text.rfind(')');
  // A file that could not be opened leaves text empty and ends here too.
  if (close == std::string::npos) return std::nullopt;
  std::string_view rest = std::string_view(text).substr(close + 1);
  // Field 22 (start time) is the twentieth after the name: fields 3 (state) to 21 come first.
  for (int field = 3; field < 22; ++field) {
    const std::size_t at = rest.find_first_not_of(' ');
    if (at == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(at);
    const std::size_t end = rest.find(' ');
    // Each skipped field must be followed by a blank; a text that ends early gives none.
    if (end == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(end);
  }
  // With nothing but blanks left the search gives npos, which min turns into the size to keep
  // remove_prefix within bounds.
  rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
  std::uint64_t start = 0;
  auto [p, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), start);
  if (ec != std::errc() || p == rest.data()) return std::nullopt;
  return start;
}

ProcessMark this_process() {
  const pid_t pid = ::getpid();
  return {pid, process_start(pid).value_or(0)};
}

bool still_running(const ProcessMark& mark) {
  auto start = process_start(mark.pid);
  // An id in use with another start time belongs to a later process.
  return start && *start == mark.start;
}

std::string mark_text(const ProcessMark& mark) { return std::to_string(mark.pid) + " " + std::to_string(mark.start); }

namespace {
// "12 34" reads as pid 12, start 34. Nothing may follow the second number, not even a line end,
// and a pid of 0 or below is refused.
std::optional<ProcessMark> read_mark_with(std::string_view text, char separator) {
  ProcessMark m;
  long long pid = 0;
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, pid);
  if (ec != std::errc() || pid <= 0 || p == end || *p != separator) return std::nullopt;
  auto [q, ec2] = std::from_chars(p + 1, end, m.start);
  if (ec2 != std::errc() || q != end) return std::nullopt;
  m.pid = static_cast<pid_t>(pid);
  return m;
}
}  // namespace

std::optional<ProcessMark> read_mark(std::string_view text) { return read_mark_with(text, ' '); }

std::string mark_name(const ProcessMark& mark) { return std::to_string(mark.pid) + "-" + std::to_string(mark.start); }

std::optional<ProcessMark> read_mark_name(std::string_view text) { return read_mark_with(text, '-'); }

}  // namespace base
