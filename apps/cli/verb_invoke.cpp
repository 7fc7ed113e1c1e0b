// vornelo-cli invoke NAME: the arguments object on standard input, the answer text on standard
// output (exit 0) or the error text on standard error (exit 1).
// vornelo-cli invoke --script FILE: a JSON array of calls {"cmd": NAME, "args": {...}} run in
// one process against one application state; one line per call, the answer text or
// "error: " + the error text (exit 0 when the script could be read).
// --out FILE writes what would go to standard output into FILE instead.
//
// The application is built the way start-up builds it (without a window): leftovers of ended
// instances are reaped, the sidecar launch threads start, every call goes through the real
// command table, and the end runs the program's exit path (children stopped).
// A script step {"sleepMs": N} pauses N milliseconds between calls.
#include <iostream>

#include "desktop/dirs.h"
#include "desktop/headless.h"
#include "desktop/instance_lock.h"
#include "verbs.h"

namespace cli {
int verb_invoke(const std::vector<std::string>& args) {
  // The start-up below writes the settings back, and commands may save them: never beside a
  // running program or another invoke on the same settings, each saving from its own copy.
  desktop::CliLock settings_lock =
      desktop::take_cli_settings_lock(desktop::app_data_dir(desktop::Env::from_process()));
  if (settings_lock.refusal) {
    std::cerr << *settings_lock.refusal << std::endl;
    return 1;
  }
  // Standard output carries only answers: the application's log lines go to standard error.
  std::ostream answers(std::cout.rdbuf());
  std::streambuf* saved = std::cout.rdbuf(std::cerr.rdbuf());
  int status = desktop::run_invoke_verb(args, [] { return read_stdin(); }, answers, std::cerr, true);
  answers.flush();
  std::cout.rdbuf(saved);
  return status;
}
}  // namespace cli
