#pragma once
// The shell without a window: the application built the way start-up builds it (directories
// from HOME and the XDG variables, settings loaded and re-written, the render queue restored,
// the ports and the manifest, the state registered), but with no window and no child process.
// The test probe's `invoke` verb and the tests run commands through the real table here.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/answer.h"
#include "desktop/platform.h"

namespace desktop {

// A platform with no window: events are kept (for tests) and work for the main thread runs at
// once on the calling thread.
class HeadlessPlatform : public Platform {
 public:
  void run_on_main(std::function<void()> fn) override { fn(); }
  bool on_main_thread() const override { return true; }
  void emit(std::string event, std::string payload_json) override;
  std::shared_ptr<Window> window(std::string_view) override { return nullptr; }
  std::vector<std::pair<std::string, std::string>> events();
  // Called with each event as it is kept, in emission order (under the platform's lock).
  void set_listener(std::function<void(const std::string&, const std::string&)> listener);
  // Waits until more than `count` events are kept or the timeout passes.
  void wait_for_more(std::size_t count, std::chrono::milliseconds timeout);

 private:
  std::condition_variable changed_;
  std::function<void(const std::string&, const std::string&)> listener_;
  std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> events_;
};

struct HeadlessApp {
  std::shared_ptr<HeadlessPlatform> platform;
  AppHandle app;
};

// An application over the given environment, without state (setup not run).
HeadlessApp make_headless_app(Env env);

// Runs setup headless: answers the hook's error text, if any. With sidecars, leftovers are
// reaped and the launch threads start as in the program.
std::optional<std::string> setup_headless(const AppHandle& app, bool sidecars = false);

// Calls one command through the dispatcher and waits for its one answer (asynchronous
// commands included). An unknown name answers "Command {} not found".
Answer call_command(const AppHandle& app, std::string_view name, std::string_view args_json);
Answer call_command_bytes(const AppHandle& app, std::string_view name, std::string_view raw);

// The text with every control character escaped (\n, \r, \t, \u001b ...), so that it prints as
// exactly one line.
std::string one_line(std::string_view text);

// The `invoke` verb; args are the words after it:
//   NAME [--out FILE]          the arguments object from read_stdin(); the answer on out (exit 0)
//                              or the error text on err (exit 1)
//   --script FILE [--out FILE] [--events]
//                              a JSON array of steps run against one state: calls
//                              {"cmd", "args", "as", "out"} (with "${LABEL.PATH}" references),
//                              {"sleepMs"}, {"waitEvent", "match", "timeoutMs"} and
//                              {"repeat", "until", "everyMs", "timeoutMs"}; --events prints each
//                              event as "event: NAME PAYLOAD";
//                              one line per call: the answer, or "error: " and the error text
//                              (exit 0 when the script could be read); a step {"sleepMs": N}
//                              pauses the script N milliseconds and writes no line
// --out FILE sends what would go to out into FILE instead; a raw-bytes answer of NAME is
// written there as the bytes themselves (without --out it is refused). In a script a raw answer
// shows as the line {"bytes":N}.
// With sidecars (the probe), the application starts and ends as the program does: launch
// threads at start, the exit path (children stopped, launches in progress waited for) at the end.
int run_invoke_verb(const std::vector<std::string>& args, const std::function<std::string()>& read_stdin,
                    std::ostream& out, std::ostream& err, bool sidecars = false);

}  // namespace desktop
