/*
 * Puts a child's end into words, as in "exit status: 3" or "signal: 15 (SIGTERM)".
 */
#include <signal.h>

#include <cstring>

#include "base/os_error.h"
#include "process/process.h"

namespace process {

std::string signal_name(int sig) {
  // sigabbrev_np knows the abbreviations without the "SIG" prefix.
  if (const char* abbrev = sigabbrev_np(sig)) return std::string("SIG") + abbrev;
  // sigabbrev_np returns null for a number it has no abbreviation for: 99 becomes "SIG99".
  return "SIG" + std::to_string(sig);
}

std::string exit_status_text(const ExitStatus& s) {
  if (s.exited) return "exit status: " + std::to_string(s.code);
  return "signal: " + std::to_string(s.signal) + " (" + signal_name(s.signal) + ")";
}

std::string os_error_text(int err) { return base::os_error_text(err); }

}  // namespace process
