/*
 * Stops the child servers and cleans up language engine processes left running. stop_sidecars
 * empties the slots one after another, ending each child with SIGTERM, a bounded wait and then
 * SIGKILL, and finally runs the reaper. The reaper first follows the pid file, checked against the
 * child record; if that reaps nothing, it sweeps /proc for orphans that use our model files.
 * Because ids are reused, it compares the start time as well before a SIGKILL.
 */
#include "local-ai/shutdown.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <thread>

#include "local-ai/child_record.h"

namespace local_ai {
namespace fs = std::filesystem;

void terminate_child(process::Child child, const std::string& label, const Timings& t, const Log& log,
                     const std::optional<fs::path>& record_path) {
  log.line_out("[zephrak] Shutting down " + label + " (SIGTERM)...");
  pid_t pid = child.pid();
  child.kill(SIGTERM);
  bool exited = false;
  for (int i = 0; i < t.term_polls; ++i) {
    int err = 0;
    if (child.try_wait(err)) {
      exited = true;
      break;
    }
    // The child cannot be asked about, so more polling is pointless and the forced end follows.
    if (err != 0) break;
    std::this_thread::sleep_for(t.term_poll);
  }
  if (!exited) log.line_err("[zephrak] " + label + " did not exit within 3s of SIGTERM; killing it");
  // SIGKILL unless reaped, then reaped, and the pipes closed.
  child.terminate();
  // Dropped last: if this program dies earlier, the entry still names the child.
  ChildRecord(record_path).filter([&](const RecordEntry& e) { return e.child.pid != pid; });
}

void terminate_child(process::Child child, const std::string& label, Services& s) {
  terminate_child(std::move(child), label, s.timings(), s.log(), s.support.record_path);
}

// Signal 0 sends nothing and only tests whether the process can be signalled. Ids of 0 and below
// are refused because kill would take them as process groups.
bool process_alive(pid_t pid) { return pid > 0 && ::kill(pid, 0) == 0; }

// Takes digits with white space around them: " 42\n" gives 42, while "1", "-5" and "12a" give
// nothing. The limit of ten characters keeps v far from overflow before it is compared with
// INT_MAX.
std::optional<pid_t> parse_pid_file(std::string_view text) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  if (text.empty() || text.size() > 10) return std::nullopt;
  long long v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  if (v < 2 || v > INT_MAX) return std::nullopt;
  return static_cast<pid_t>(v);
}

bool names_our_model_files(const std::vector<std::string>& argv, const fs::path& gguf_dir) {
  if (argv.empty() || fs::path(argv[0]).filename() != "llama-server") return false;
  for (std::size_t i = 1; i < argv.size(); ++i) {
    std::string_view a = argv[i];
    // Handles both "--name value" and "--name=value": from "--model=/m/x.gguf" only "/m/x.gguf" is
    // compared, and it must equal the full path.
    if (auto eq = a.find('='); a.rfind("--", 0) == 0 && eq != std::string_view::npos) a = a.substr(eq + 1);
    for (const char* f : {"gemma-4-E2B-it-UD-Q4_K_XL.gguf", "mmproj-F16.gguf", "gemma-v11-lora.gguf"})
      if (a == (gguf_dir / f).native()) return true;
  }
  return false;
}

namespace {
std::optional<std::string> read_small(const fs::path& p) {
  int fd = ::open(p.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st;
  std::optional<std::string> out;
  // Checked on the open descriptor, so the file tested is the very one that is read.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) {
    char buf[64];
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n >= 0) out = std::string(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

// SIGKILL only to the same process (start time read again just before).
void kill_if_same(const ProcessId& id, int sig) {
  if (base::still_running(id)) ::kill(id.pid, sig);
}
}  // namespace

void reap_llama_server(const LlamaReapInput& in) {
  ChildRecord record(in.record_path);
  if (in.pid_file) {
    if (auto text = read_small(*in.pid_file)) {
      bool reaped = false;
      if (auto pid = parse_pid_file(*text)) {
        // A number in the pid file is not enough: it must also stand in the child record under
        // this name, with an entry that still matches.
        std::optional<RecordEntry> ours;
        for (auto& e : record.entries())
          if (e.name == "llama-server" && e.child.pid == *pid && entry_matches(e)) ours = e;
        if (ours) {
          in.log.line_out("[zephrak] Reaping llama-server pid " + std::to_string(*pid) + " (from " +
                          in.pid_file->string() + ")");
          ::kill(*pid, SIGTERM);
          for (int i = 0; i < in.timings.llama_polls && base::still_running(ours->child); ++i)
            std::this_thread::sleep_for(in.timings.llama_poll);
          kill_if_same(ours->child, SIGKILL);
          record.remove(ours->child);
          reaped = true;
        }
      }
      ::unlink(in.pid_file->c_str());
      // The pid file is unlinked either way; without a reap the sweep below still looks for
      // leftovers.
      if (reaped) return;
    }
  }
  if (!in.gguf_dir) return;
  std::vector<ProcessId> found;
  if (DIR* d = ::opendir("/proc")) {
    while (dirent* e = ::readdir(d)) {
      // Also filters the directory, since names such as "self" are not numbers.
      auto pid = parse_pid_file(e->d_name);
      if (!pid || *pid == ::getpid()) continue;
      auto uid = process_uid(*pid);
      auto parent = process_parent(*pid);
      // Orphans only: a llama-server whose parent still runs belongs to that parent.
      if (!uid || *uid != ::geteuid() || !parent || *parent != 1) continue;
      auto argv = process_cmdline(*pid);
      auto start = base::process_start(*pid);
      if (argv && start && names_our_model_files(*argv, *in.gguf_dir)) found.push_back({*pid, *start});
    }
    ::closedir(d);
  }
  if (found.empty()) return;
  in.log.line_out("[zephrak] Reaping " + std::to_string(found.size()) +
                  " llama-server process(es) matching our GGUF dir");
  // All get SIGTERM before one shared pause, so the wait does not grow with their number.
  for (auto& p : found) kill_if_same(p, SIGTERM);
  std::this_thread::sleep_for(in.timings.llama_sweep_pause);
  for (auto& p : found) kill_if_same(p, SIGKILL);
}

// Does not raise shutting_down itself: the flag must be up already, or a launch could fill a slot
// after it was emptied here.
void stop_sidecars(Services& s, const LlamaReapInput& llama) {
  struct {
    ChildSlot& slot;
    const char* label;
  } slots[] = {{s.inference_child, "inference server"}, {s.media_child, "media server"}, {s.image_child, "image sidecar"}};
  for (auto& x : slots) {
    // Held until the child has ended, so no new one can be stored while the old one still has the
    // port.
    std::lock_guard<std::mutex> hold(x.slot.mutex);
    std::optional<SlotEntry> entry = std::move(x.slot.entry);
    x.slot.entry.reset();
    if (entry) terminate_child(std::move(entry->child), x.label, s);
  }
  reap_llama_server(llama);
}

}  // namespace local_ai
