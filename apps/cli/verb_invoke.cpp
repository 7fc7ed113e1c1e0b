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
#include <fstream>
#include <iostream>
#include <iterator>

#include "desktop/dirs.h"
#include "desktop/headless.h"
#include "desktop/instance_lock.h"
#include "json/json.h"
#include "verbs.h"

namespace cli {
namespace {

bool names_saving_command(const json::Value& v) {
  if (v.is_object()) {
    if (auto it = v.find("cmd"); it != v.end() && it->is_string() &&
                                 desktop::saves_settings(it->get<std::string>()))
      return true;
  }
  if (v.is_object() || v.is_array()) {
    for (const auto& item : v) {
      if (names_saving_command(item)) return true;
    }
  }
  return false;
}

// Whether the call, or a step of the script, saves the settings. A script that cannot be read
// runs nothing.
bool invoke_saves_settings(const std::vector<std::string>& args) {
  if (args.empty()) return false;
  if (args[0] != "--script") return desktop::saves_settings(args[0]);
  if (args.size() < 2) return false;
  std::ifstream in(args[1], std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto script = json::parse_value(text);
  return script && names_saving_command(*script);
}

}  // namespace

int verb_invoke(const std::vector<std::string>& args) {
  // A command that saves the settings never runs beside the program or another such invoke on
  // the same settings, each saving from a copy of its own.
  desktop::CliLock settings_lock;
  if (invoke_saves_settings(args))
    settings_lock = desktop::take_cli_settings_lock(desktop::app_data_dir(desktop::Env::from_process()));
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
