// Linked into test programs: SIGPIPE is ignored before any test runs, as in the programs.
#include "process/process.h"

namespace {
const bool kIgnored = [] {
  process::ignore_sigpipe();
  return true;
}();
}  // namespace
