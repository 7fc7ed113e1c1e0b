/*
 * Builds and tears down a temporary world for the service tests: folders, ports, an environment
 * and a log held in memory. Capture joins the logged pieces into whole lines per stream, under a
 * mutex because other threads log while a test reads. Fixture wires these into support, and
 * services() gives the code under test a view of the fixture's own state. The destructor signals
 * shutdown and waits for launches before it stops the children and deletes the folder.
 */
#include "fixture.h"

#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "http-client/fake_server.h"
#include "local-ai/shutdown.h"

namespace local_ai::test_support {
namespace fs = std::filesystem;

void Capture::add(char stream, std::string_view text) {
  std::lock_guard<std::mutex> hold(mutex_);
  // Text arrives in arbitrary pieces, so each stream keeps its unfinished tail: "ab" and then
  // "c\nd" store the line "abc" and keep "d". A tail without a newline does not show in lines().
  std::string& part = partial_[stream == 'o' ? 0 : 1];
  part.append(text);
  std::size_t lf;
  while ((lf = part.find('\n')) != std::string::npos) {
    lines_.push_back({stream, part.substr(0, lf)});
    part.erase(0, lf + 1);
  }
}

Log Capture::log() {
  std::shared_ptr<Capture> self = weak_from_this().lock();
  // Without a shared owner the log holds a plain this pointer, so the Capture must then outlive
  // every copy of the log.
  if (!self) return Log{[this](std::string_view t) { add('o', t); }, [this](std::string_view t) { add('e', t); }};
  return Log{[self](std::string_view t) { self->add('o', t); }, [self](std::string_view t) { self->add('e', t); }};
}

std::vector<Line> Capture::lines() {
  std::lock_guard<std::mutex> hold(mutex_);
  return lines_;
}

std::vector<Line> Capture::without_forwarded() {
  std::vector<Line> out;
  for (auto& l : lines())
    if (l.text.rfind("[inference] ", 0) != 0 && l.text.rfind("[media] ", 0) != 0) out.push_back(l);
  return out;
}

// Counts lines that contain the text, not occurrences: two hits in one line add 1.
std::size_t Capture::count(const std::string& needle) {
  std::size_t n = 0;
  for (auto& l : lines()) n += l.text.find(needle) != std::string::npos;
  return n;
}

bool waits_to_be_collected(pid_t pid, std::chrono::milliseconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  const std::string stat = "/proc/" + std::to_string(pid) + "/stat";
  while (std::chrono::steady_clock::now() < until) {
    if (auto text = read_text(stat)) {
      // The state follows the name, which is in parentheses and may itself hold any character.
      auto close = text->rfind(')');
      // In "42 (a) b) Z 1" the last parenthesis ends the name, and the state letter stands two
      // characters after it.
      if (close != std::string::npos && close + 2 < text->size() && (*text)[close + 2] == 'Z') return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

bool Capture::wait_for(const std::string& needle, std::chrono::milliseconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (count(needle)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

std::uint16_t free_port() { return static_cast<std::uint16_t>(http::testing::closed_port()); }

void write_text(const fs::path& p, std::string_view text) {
  std::ofstream f(p, std::ios::binary);
  f << text;
}

std::optional<std::string> read_text(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  if (!f) return std::nullopt;
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

Fixture::Fixture(bool with_scripts) {
  root = make_temp_dir("local-ai");
  scripts = root / "scripts";
  models = root / "models";
  record = root / "run" / "children.json";
  fs::create_directories(scripts / ".venv" / "bin");
  fs::create_directories(models);
  fs::create_directories(record.parent_path());
  // With this link in place find_server_python returns at its first step and probes no candidate.
  fs::create_symlink("/usr/bin/python3", scripts / ".venv" / "bin" / "python3");
  if (with_scripts) {
    fs::path src = fs::path(LOCAL_AI_TEST_DIR) / "stand_in_sidecar.py";
    fs::copy_file(src, scripts / "inference_server.py");
    fs::copy_file(src, scripts / "media_server.py");
  }
  // PATH names a folder that is not created, so a lookup through it finds none of the machine's
  // tools.
  env = {{"PATH", (root / "no-such-bin").string()}, {"HOME", (root / "home").string()}};
  support.log = capture.log();
  support.scripts.override_dir = scripts;
  support.record_path = record;
  support.home = root / "home";
  inference_port = free_port();
  media_port = free_port();
}

Fixture::~Fixture() {
  // Nothing a test started may outlive it.
  shutting_down = true;
  support.launches.wait_idle(std::chrono::seconds(10));
  Services s = services();
  support.timings.term_polls = 10;
  LlamaReapInput none;
  none.log = Log{};
  stop_sidecars(s, none);
  // The error_code form keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  fs::remove_all(root, ec);
}

Services Fixture::services() {
  // Filled by position: the ports share one type and so do the child slots, so swapping two of
  // them would still compile.
  return Services{env,          models,       inference_port, media_port,
                  inference_child, media_child, image_child,  [this] { ready = true; },
                  [this] { return ready.load(); },
                  shutting_down, support};
}

void Fixture::behaviour(const std::string& json) { write_text(scripts / "behaviour.json", json); }

void Fixture::model_files() {
  fs::path d = models / "gemma-4-e2b-gguf";
  fs::create_directories(d);
  // The folder and names have to match kTextModelFiles and the fallback in gemma_gguf_dir, or
  // text_model_complete stays false.
  for (const char* f : {"gemma-4-E2B-it-UD-Q4_K_XL.gguf", "mmproj-F16.gguf", "gemma-v11-lora.gguf"}) write_text(d / f, "");
}

void Fixture::fast() {
  auto& t = support.timings;
  // Long enough for a loaded machine to start Python and notice it ended.
  t.early_exit_check = std::chrono::milliseconds(1200);
  t.readiness_pause = std::chrono::milliseconds(100);
  // 150 attempts with pauses of 100 ms allow about 15 s for a server to become ready.
  t.readiness_attempts = 150;
  t.media_ready_pause = std::chrono::milliseconds(100);
  t.media_ready_attempts = 150;
  t.term_poll = std::chrono::milliseconds(50);
  t.health_probe_timeout = std::chrono::milliseconds(1000);
}

}  // namespace local_ai::test_support
