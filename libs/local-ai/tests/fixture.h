#pragma once
// A private scripts directory with stand-in sidecars, a models folder, a child record and the
// services view over them; every line the services write is captured with its stream.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "local-ai/services.h"
#include "test-support/temp_dir.h"

namespace local_ai::test_support {

// Whether the child still runs (its exit is collected when it has ended).
inline bool running(process::Child& c) {
  int e = 0;
  return !c.try_wait(e) && e == 0;
}
// Whether the process has ended and waits, a zombie, for its parent to collect it: seen in
// /proc without collecting it, so the code under test still finds it to collect. False when the
// deadline passes first, which only a process that never ends reaches.
// How long a start waits before it looks whether its child has ended, in a test whose child is
// to end at once: the look is a fixed pause, and a busy machine can take seconds to start Python
// and run it to its end.
inline constexpr std::chrono::milliseconds kExitSeenWithin{10000};
bool waits_to_be_collected(pid_t pid, std::chrono::milliseconds limit = std::chrono::seconds(60));
// Waits for the child's end; a wait that failed reads as exit code -1.
inline process::ExitStatus ended(process::Child& c) {
  int e = 0;
  return c.wait(e).value_or(process::ExitStatus{true, -1, 0});
}

struct Line {
  char stream;  // 'o' standard output, 'e' standard error
  std::string text;
  bool operator==(const Line&) const = default;
};

// Forwarder threads may still hold the log for a moment after a test's child ended: a capture
// owned by a shared pointer lives until the last of them lets go.
class Capture : public std::enable_shared_from_this<Capture> {
 public:
  Log log();
  std::vector<Line> lines();
  std::vector<Line> without_forwarded();  // the program's own lines only
  bool wait_for(const std::string& needle, std::chrono::milliseconds limit = std::chrono::seconds(10));
  std::size_t count(const std::string& needle);

 private:
  void add(char stream, std::string_view text);
  std::mutex mutex_;
  std::vector<Line> lines_;
  std::string partial_[2];
};

std::uint16_t free_port();
using ::test_support::make_temp_dir;
void write_text(const std::filesystem::path& p, std::string_view text);
std::optional<std::string> read_text(const std::filesystem::path& p);

struct Fixture {
  explicit Fixture(bool with_scripts = true);
  ~Fixture();

  std::filesystem::path root, scripts, models, record;
  EnvVars env;
  Support support;
  ChildSlot inference_child, media_child, image_child;
  std::atomic<bool> shutting_down{false};
  std::atomic<bool> ready{false};
  std::uint16_t inference_port, media_port;
  std::shared_ptr<Capture> capture_owner = std::make_shared<Capture>();
  Capture& capture = *capture_owner;

  Services services();
  void behaviour(const std::string& json);
  void model_files();  // the three text-model files, empty
  // Shrinks every pause for tests that do not measure cadence.
  void fast();
};

}  // namespace local_ai::test_support
