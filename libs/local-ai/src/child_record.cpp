/*
 * Keeps a JSON record of the child processes this program starts, so that a later run can find and
 * end those whose owner is gone. describe_child builds an entry from a live process, and
 * ChildRecord adds, removes and lists entries through change(), which holds a file lock from load
 * to save. A child is known by pid and start time together, because the system reuses pids. Before
 * a signal is sent, entry_matches compares the entry with what /proc says about the process now.
 */
#include "local-ai/child_record.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <map>

#include "durable-files/atomic_write.h"
#include "durable-files/file_lock.h"
#include "json/parse.h"
#include "json/write.h"

namespace local_ai {
namespace fs = std::filesystem;

namespace {
// Reads until end of file instead of asking for the size first, since files under /proc report a
// size of zero. An empty file gives an empty string; a failed open or read gives nullopt, and a
// partial read is discarded.
std::optional<std::string> slurp(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  if (n < 0) return std::nullopt;
  return out;
}
std::string proc(pid_t pid, const char* what) { return "/proc/" + std::to_string(pid) + "/" + what; }

constexpr char kHex[] = "0123456789abcdef";
// Paths are raw bytes and need not be valid UTF-8, which JSON strings must be, so they are stored
// as hex: "/a" becomes "2f61".
std::string hex(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}
// Accepts just what hex() writes, an even count of lower-case digits, so "2F" is refused. Empty
// input gives an empty string, which lets an entry without a script survive the round trip.
std::optional<std::string> unhex(std::string_view s) {
  if (s.size() % 2) return std::nullopt;
  auto val = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::string out;
  for (std::size_t i = 0; i < s.size(); i += 2) {
    int a = val(s[i]), b = val(s[i + 1]);
    if (a < 0 || b < 0) return std::nullopt;
    out += static_cast<char>(a << 4 | b);
  }
  return out;
}
}  // namespace

std::optional<std::string> process_exe(pid_t pid) {
  char buf[PATH_MAX];
  ssize_t n = ::readlink(proc(pid, "exe").c_str(), buf, sizeof buf);
  if (n <= 0) return std::nullopt;
  // readlink adds no terminating NUL, so the string is built from the returned length.
  return std::string(buf, static_cast<std::size_t>(n));
}

// The kernel separates arguments with NUL bytes: "a\0b\0" gives {"a", "b"}, and an empty argument
// in the middle is kept. A process with no command line, such as a zombie, gives nullopt.
std::optional<std::vector<std::string>> process_cmdline(pid_t pid) {
  auto text = slurp(proc(pid, "cmdline"));
  if (!text || text->empty()) return std::nullopt;
  std::vector<std::string> argv;
  std::size_t start = 0;
  while (start < text->size()) {
    std::size_t nul = text->find('\0', start);
    // A last argument without its NUL ends at the end of the text; start then passes the size and
    // the loop stops.
    if (nul == std::string::npos) nul = text->size();
    argv.emplace_back(text->substr(start, nul - start));
    start = nul + 1;
  }
  return argv;
}

std::optional<uid_t> process_uid(pid_t pid) {
  struct stat st;
  if (::stat(("/proc/" + std::to_string(pid)).c_str(), &st) != 0) return std::nullopt;
  return st.st_uid;
}

std::optional<pid_t> process_parent(pid_t pid) {
  auto stat = slurp(proc(pid, "stat"));
  if (!stat) return std::nullopt;
  // The command name sits in parentheses and may itself contain spaces or ')', so the fields are
  // counted from the last ')'. In "7 (a) b) S 42 1" the search from the state letter finds the
  // space before 42, the parent.
  std::size_t close = stat->rfind(')');
  if (close == std::string::npos || close + 4 >= stat->size()) return std::nullopt;
  // ") S PPID ..."
  std::size_t at = stat->find(' ', close + 2);
  if (at == std::string::npos) return std::nullopt;
  return static_cast<pid_t>(std::atol(stat->c_str() + at + 1));
}

bool entry_matches(const RecordEntry& e) {
  if (!base::still_running(e.child)) return false;
  auto uid = process_uid(e.child.pid);
  if (!uid || *uid != ::geteuid()) return false;
  auto exe = process_exe(e.child.pid);
  if (!exe || *exe != e.exe) return false;
  // An interpreter's exe path is the same for every script it runs, so the script, expected as the
  // first argument, tells them apart. Entries with an empty script skip this test.
  if (!e.script.empty()) {
    auto argv = process_cmdline(e.child.pid);
    if (!argv || argv->size() < 2 || (*argv)[1] != e.script) return false;
  }
  // Read again: the process could have ended and its id been taken while we looked.
  return base::still_running(e.child);
}

std::string record_text(const std::vector<RecordEntry>& entries) {
  std::string out;
  json::Writer w(out, json::Style::Pretty);
  w.open_object().key("children").open_array();
  for (const auto& e : entries) {
    w.open_object();
    w.key("name").str(e.name);
    w.key("pid").u64(static_cast<std::uint64_t>(e.child.pid)).key("start_time").u64(e.child.start);
    w.key("exe_hex").str(hex(e.exe)).key("script_hex").str(hex(e.script));
    w.key("owner_pid").u64(static_cast<std::uint64_t>(e.owner.pid)).key("owner_start_time").u64(e.owner.start);
    w.close_object();
  }
  w.close_array().close_object();
  return w.out();
}

// Text that is not an object with a "children" array gives an empty list. An entry with a missing,
// mistyped or out-of-range field is skipped, and the others are kept.
std::vector<RecordEntry> read_record_text(std::string_view text) {
  std::vector<RecordEntry> out;
  auto doc = json::Doc::parse(text);
  if (!doc || doc->root().kind() != json::Kind::Object) return out;
  auto list = doc->root().find("children");
  if (!list || list->kind() != json::Kind::Array) return out;
  for (std::size_t i = 0; i < list->size(); ++i) {
    json::Node n = (*list)[i];
    if (n.kind() != json::Kind::Object) continue;
    auto str = [&](const char* k) -> std::optional<std::string> {
      auto v = n.find(k);
      if (!v || v->kind() != json::Kind::String) return std::nullopt;
      return std::string(v->s());
    };
    auto num = [&](const char* k, std::uint64_t max) -> std::optional<std::uint64_t> {
      auto v = n.find(k);
      if (!v || v->kind() != json::Kind::U64 || v->u() > max) return std::nullopt;
      return v->u();
    };
    auto name = str("name");
    auto exe = str("exe_hex");
    auto script = str("script_hex");
    auto pid = num("pid", INT_MAX), start = num("start_time", UINT64_MAX);
    auto opid = num("owner_pid", INT_MAX), ostart = num("owner_start_time", UINT64_MAX);
    // These pids may reach kill(), where 0 means the caller's own process group, and 1 is init.
    // The INT_MAX cap keeps the later cast from going negative: 4294967295 would become -1, which
    // addresses every process the user may signal.
    if (!name || !exe || !script || !pid || !start || !opid || !ostart || *pid < 2 || *opid < 2) continue;
    auto exe_raw = unhex(*exe), script_raw = unhex(*script);
    if (!exe_raw || !script_raw) continue;
    out.push_back(RecordEntry{*name, {static_cast<pid_t>(*pid), *start}, *exe_raw, *script_raw,
                              {static_cast<pid_t>(*opid), *ostart}});
  }
  return out;
}

// Runs f on the loaded entries and saves the result. Without a path or the lock, f is not called
// at all; with a missing or unreadable record it gets an empty list. The lock is a separate
// ".lock" file, because the record itself is replaced on save.
void ChildRecord::change(const std::function<void(std::vector<RecordEntry>&)>& f, bool opening) const {
  if (!path_) return;
  auto lock = durable::take_file_lock(path_->string() + ".lock", durable::LockWait::Wait);
  if (!lock.lock) return;
  // Every save holds the lock, so no other instance's save is in flight here.
  if (opening) durable::remove_stale_temp_files(*path_);
  std::vector<RecordEntry> entries;
  if (auto text = slurp(path_->string())) entries = read_record_text(*text);
  auto before = entries.size();
  std::string before_text = record_text(entries);
  f(entries);
  std::string text = record_text(entries);
  // Compares the entries before and after f, not the file's bytes, so a call that only reads
  // causes no write. Entries skipped while parsing stay in the file until a real edit.
  if (text != before_text || before != entries.size()) durable::write_file_atomic(*path_, text, 0600);
}

void ChildRecord::add(const RecordEntry& e) const {
  change([&](std::vector<RecordEntry>& v) {
    // Two live processes cannot share a pid, so an older entry with this pid is stale whatever its
    // start time.
    std::erase_if(v, [&](const RecordEntry& x) { return x.child.pid == e.child.pid; });
    v.push_back(e);
  });
}

void ChildRecord::remove(const ProcessId& child) const {
  // Compares the whole ProcessId, not the pid alone, so a newer child that got the same pid keeps
  // its entry.
  change([&](std::vector<RecordEntry>& v) { std::erase_if(v, [&](const RecordEntry& x) { return x.child == child; }); });
}

std::vector<RecordEntry> ChildRecord::entries() const {
  std::vector<RecordEntry> out;
  change([&](std::vector<RecordEntry>& v) { out = v; });
  return out;
}

std::optional<fs::path> private_record_dir(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir.parent_path(), ec);
  // An error from creating the parents is ignored above because mkdir then fails too. Mode 0700
  // applies from the moment of creation, and an existing directory goes on to the checks below.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  struct stat st;
  // lstat does not follow links, so a symbolic link is refused even when it leads to a directory
  // of this user.
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return std::nullopt;
  // Refuses write permission for group or others: 0755 passes, 0775 does not.
  if ((st.st_mode & 022) != 0) return std::nullopt;
  return dir;
}

// Call it from the process that owns the child, which is recorded as owner, and after the child's
// exec: until then /proc shows the parent's program, and entry_matches would later refuse the
// entry.
std::optional<RecordEntry> describe_child(pid_t pid, std::string name, std::string script) {
  auto start = base::process_start(pid);
  auto exe = process_exe(pid);
  if (!start || !exe) return std::nullopt;
  return RecordEntry{std::move(name), {pid, *start}, *exe, std::move(script), base::this_process()};
}

void reap_orphaned_sidecars(const ChildRecord& record, const Log& log) {
  std::map<std::string, int> signalled;
  // Returning true keeps an entry. Once the owner is gone the entry is dropped whether or not a
  // signal was sent, so a pid now used by another program is forgotten, not killed.
  record.filter_at_start([&](const RecordEntry& e) {
    if (e.name == "llama-server") return true;  // the llama-server reaper's own
    if (e.owner == base::this_process() || base::still_running(e.owner)) return true;  // a live instance's child
    if (entry_matches(e) && ::kill(e.child.pid, SIGTERM) == 0) ++signalled[e.name];
    return false;
  });
  for (const char* name : kSidecarNames) {
    int n = signalled[name];
    if (n > 0)
      log.line_out("[zephrak] Reaped " + std::to_string(n) + " orphaned " + name + " process(es) from a previous run");
  }
}

}  // namespace local_ai
