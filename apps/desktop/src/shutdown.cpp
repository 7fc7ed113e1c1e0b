/*
 * Stops the helper processes when the app ends. Both event handlers lead to stop_sidecars, which
 * empties the child slots of AppState one after another, ends each child with SIGTERM and if need
 * be SIGKILL, and then calls reap_llama_server. That last step deals with llama-server processes
 * that no slot holds: it looks first at a pid file and then through /proc, and signals a process
 * only after its owner and its command line have matched.
 */
#include "desktop/shutdown.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <iostream>
#include <thread>

#include "desktop/dirs.h"
#include "desktop/files.h"

namespace desktop {
namespace fs = std::filesystem;

std::atomic<bool> shutting_down{false};

namespace {
// True once the child has exited (and has been reaped).
bool reaped(pid_t pid) {
  int status;
  // With WNOHANG the result is 0 while the child still runs. ECHILD means there is nothing left to
  // wait for, which also counts as gone.
  pid_t r = ::waitpid(pid, &status, WNOHANG);
  return r == pid || (r < 0 && errno == ECHILD);
}

// The kernel separates the arguments with NUL bytes, so "a\0b\0" gives {"a", "b"}; the last NUL
// adds no empty argument because start then equals the size. An empty cmdline, as a zombie has,
// gives nullopt.
std::optional<std::vector<std::string>> proc_argv(pid_t pid) {
  auto text = read_file("/proc/" + std::to_string(pid) + "/cmdline");
  if (!text || text->empty()) return std::nullopt;
  std::vector<std::string> argv;
  std::size_t start = 0;
  while (start < text->size()) {
    std::size_t nul = text->find('\0', start);
    if (nul == std::string::npos) nul = text->size();
    argv.emplace_back(text->substr(start, nul - start));
    start = nul + 1;
  }
  return argv;
}

bool owned_by_us(pid_t pid) {
  struct stat st;
  return ::stat(("/proc/" + std::to_string(pid)).c_str(), &st) == 0 && st.st_uid == ::geteuid();
}

// Signal 0 only tests for existence. EPERM still means that the process exists, just that we may
// not signal it.
bool alive(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

// Stops a process that is not our child: TERM, 20 checks 100 ms apart, then KILL.
void stop_foreign(pid_t pid) {
  ::kill(pid, SIGTERM);
  for (int i = 0; i < 20 && alive(pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  if (alive(pid)) ::kill(pid, SIGKILL);
}
}  // namespace

void terminate_child(SidecarChild child, const std::string& label) {
  std::cout << "[zephrak] Shutting down " << label << " (SIGTERM)..." << std::endl;
  ::kill(child.pid, SIGTERM);
  for (int i = 0; i < 30; ++i) {
    if (reaped(child.pid)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // The loop ends with a sleep, so a child that exited during it is noticed here and not reported
  // as hanging.
  if (reaped(child.pid)) return;
  std::cerr << "[zephrak] " << label << " did not exit within 3s of SIGTERM; killing it" << std::endl;
  ::kill(child.pid, SIGKILL);
  int status;
  // Waits without a time limit, since SIGKILL can't be ignored, and starts again when a signal
  // interrupts the wait.
  while (::waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
  }
}

void stop_sidecars(AppState& state, const Env& env) {
  struct Slot {
    Guarded<std::optional<SidecarChild>>& slot;
    const char* label;
  } slots[] = {{state.inference_child, "inference server"},
               {state.media_child, "media server"},
               {state.image_child, "image sidecar"}};
  for (auto& s : slots) {
    auto lock = s.slot.lock();  // held while the child stops
    // A poisoned slot still holds a child that must not outlive us: it is stopped all the same.
    std::optional<SidecarChild> child = std::move(*lock);
    // Moving out of an optional leaves it engaged, so without the reset a second call would signal
    // a pid that has already been reaped.
    lock->reset();
    if (child) terminate_child(*child, s.label);
  }
  reap_llama_server(env, state.models_dir);
}

// A relative or empty XDG_RUNTIME_DIR is ignored in favour of the cache directory; nullopt means
// that neither exists.
std::optional<fs::path> llama_pid_file(const Env& env) {
  if (auto run = env.get("XDG_RUNTIME_DIR"); run && !run->empty() && (*run)[0] == '/')
    return fs::path(*run) / "zephrak" / "llama_server.pid";
  if (auto cache = app_cache_dir(env)) return *cache / "llama_server.pid";
  return std::nullopt;
}

// With HOME=/home/u, " ~/m " gives /home/u/m. A value of nothing but blanks counts as unset, and
// forms such as "~name/m" are taken literally.
fs::path text_model_dir(const Env& env, const fs::path& models_dir) {
  if (auto v = env.get("GEMMA4_GGUF_DIR")) {
    std::string_view s = *v;
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    if (!s.empty()) {
      auto home = env.get("HOME");
      std::string h = home ? *home : ".";
      if (s == "~") return fs::path(h);
      if (s.substr(0, 2) == "~/") return fs::path(h) / std::string(s.substr(2));
      return fs::path(std::string(s));
    }
  }
  return models_dir / "gemma-4-e2b-gguf";
}

// Without a directory the program name alone decides. With "/m/g", the arguments "/m/g/x.gguf" and
// "--model=/m/g" match, but "/m/g2/x.gguf" doesn't.
bool is_llama_server_argv(const std::vector<std::string>& argv, const std::optional<std::string>& dir) {
  if (argv.empty() || fs::path(argv[0]).filename() != "llama-server") return false;
  if (!dir) return true;
  std::string d = *dir;
  while (d.size() > 1 && d.back() == '/') d.pop_back();
  for (std::size_t i = 1; i < argv.size(); ++i) {
    const std::string& a = argv[i];
    // An argument naming the directory, a path inside it, or an option's value "--x=dir/...".
    for (std::size_t at = 0; (at = a.find(d, at)) != std::string::npos; ++at) {
      bool starts = at == 0 || a[at - 1] == '=';
      std::size_t end = at + d.size();
      bool ends = end == a.size() || a[end] == '/';
      if (starts && ends) return true;
    }
  }
  return false;
}

void reap_llama_server(const Env& env, const std::optional<fs::path>& models_dir) {
  if (auto pid_file = llama_pid_file(env)) {
    // O_NOFOLLOW refuses a symbolic link, and fstat on the open descriptor checks the very file
    // that is then read.
    int fd = ::open(pid_file->c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
      struct stat st;
      std::string text;
      char buf[64];
      bool ours = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
      ssize_t n = ours ? ::read(fd, buf, sizeof buf) : -1;
      ::close(fd);
      if (n > 0) text.assign(buf, static_cast<std::size_t>(n));
      char* end = nullptr;
      // Text without leading digits gives 0, which the test for pid > 1 rejects along with init.
      long pid = std::strtol(text.c_str(), &end, 10);
      if (ours && pid > 1 && owned_by_us(static_cast<pid_t>(pid))) {
        auto argv = proc_argv(static_cast<pid_t>(pid));
        // The number may have passed to another program since the file was written, so the command
        // line has to confirm it.
        if (argv && is_llama_server_argv(*argv, std::nullopt)) {
          std::cout << "[zephrak] Reaping llama-server pid " << pid << " (from " << pid_file->string() << ")\n";
          stop_foreign(static_cast<pid_t>(pid));
        }
      }
      if (ours) ::unlink(pid_file->c_str());
    }
  }
  if (!models_dir) return;
  std::string dir = text_model_dir(env, *models_dir).string();
  std::vector<pid_t> found;
  if (DIR* d = ::opendir("/proc")) {
    while (dirent* e = ::readdir(d)) {
      char* end = nullptr;
      long pid = std::strtol(e->d_name, &end, 10);
      // Names in /proc that aren't wholly numeric are skipped: "self" parses as 0, and trailing
      // characters leave *end non-zero.
      if (pid <= 1 || *end != '\0' || pid == ::getpid()) continue;
      if (!owned_by_us(static_cast<pid_t>(pid))) continue;
      auto argv = proc_argv(static_cast<pid_t>(pid));
      if (argv && is_llama_server_argv(*argv, dir)) found.push_back(static_cast<pid_t>(pid));
    }
    ::closedir(d);
  }
  if (found.empty()) return;
  std::cout << "[zephrak] Reaping " << found.size() << " llama-server process(es) matching our GGUF dir\n";
  for (pid_t p : found) ::kill(p, SIGTERM);
}

void handle_run_event(const App& app, RunEvent) {
  // Raised before anything is stopped; sidecar_services hands this same flag to the launch code.
  shutting_down.store(true);
  if (auto state = try_app_state(app)) {
    stop_sidecars(*state, app.env);
  } else {
    // Without a state there is no models directory, so only the pid file is consulted.
    reap_llama_server(app.env, std::nullopt);
  }
}

void handle_window_destroyed(const App& app) {
  if (auto state = try_app_state(app)) stop_sidecars(*state, app.env);
}

}  // namespace desktop
