/*
 * Starts child processes and follows each through a handle that holds its pid, pidfd, output pipes
 * and exit status. spawn finds the program through the PATH of the environment it is given, then
 * takes one of two ways: the process layer when the child must die with its parent, or posix_spawn
 * directly. Once a child is reaped its status is kept, and later waits and signals look at that
 * first, because the system may by then have given the id to another process.
 */
#include "local-ai/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "base/os_error.h"
#include "process/process.h"

extern char** environ;

namespace local_ai {

std::string os_error_text(int err) { return base::os_error_text(err); }

// The argument is a raw wait status, not an exit code. A child that exits with 3 gives "exit
// status: 3", one ended by signal 9 gives "signal: 9 (SIGKILL)".
std::string exit_status_text(int st) {
  if (WIFEXITED(st)) return "exit status: " + std::to_string(WEXITSTATUS(st));
  if (WIFSIGNALED(st)) {
    int sig = WTERMSIG(st);
    const char* abbrev = sigabbrev_np(sig);
    std::string t = "signal: " + std::to_string(sig);
    if (abbrev) t += std::string(" (SIG") + abbrev + ")";
    if (WCOREDUMP(st)) t += " (core dumped)";
    return t;
  }
  return "unknown wait status " + std::to_string(st);
}

namespace {
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  // Marks the descriptor as closed, so a second call cannot close an unrelated file that has since
  // got the same number.
  fd = -1;
}
}  // namespace

// The assignment closes whatever descriptors this object holds, so the members must already be -1
// at this point.
Child::Child(Child&& o) noexcept { *this = std::move(o); }
Child& Child::operator=(Child&& o) noexcept {
  if (this != &o) {
    close_fd(pidfd_);
    close_pipes();
    pid_ = o.pid_;
    pidfd_ = o.pidfd_;
    out_ = o.out_;
    err_ = o.err_;
    status_ = o.status_;
    // The source is left empty: its destructor closes nothing, and signals through it are refused.
    o.pid_ = -1;
    o.pidfd_ = o.out_ = o.err_ = -1;
    o.status_.reset();
  }
  return *this;
}
// Releases descriptors only; the process is neither killed nor reaped when its handle goes.
Child::~Child() {
  close_fd(pidfd_);
  close_pipes();
}

// True means nothing is left to wait for: the child was reaped now or earlier, or the handle is
// empty. False means it still runs or waitpid failed, and only a text in err tells these apart.
bool Child::try_wait(std::string* err) {
  if (status_) return true;
  if (pid_ <= 0) return true;
  int st = 0;
  pid_t r;
  do r = ::waitpid(pid_, &st, WNOHANG);
  while (r < 0 && errno == EINTR);
  if (r == pid_) {
    status_ = st;
    return true;
  }
  if (r < 0) {
    if (err) *err = os_error_text(errno);
    return false;
  }
  return false;
}

// Blocks until the child ends and keeps the result, so a repeated call returns at once. An empty
// handle gives 0.
int Child::wait() {
  if (status_) return *status_;
  if (pid_ <= 0) return 0;
  int st = 0;
  pid_t r;
  do r = ::waitpid(pid_, &st, 0);
  while (r < 0 && errno == EINTR);
  status_ = r == pid_ ? st : 0;
  return *status_;
}

bool Child::signal(int sig) {
  if (status_ || pid_ <= 0) return false;
  if (pidfd_ >= 0) return ::syscall(SYS_pidfd_send_signal, pidfd_, sig, nullptr, 0) == 0;
  // Without a pidfd the id is still ours: an unreaped child's id cannot be reused.
  return ::kill(pid_, sig) == 0;
}

// Passes ownership to the caller, who must close the descriptor; a second call gives -1.
int Child::take_stdout() {
  int fd = out_;
  out_ = -1;
  return fd;
}
int Child::take_stderr() {
  int fd = err_;
  err_ = -1;
  return fd;
}
void Child::close_pipes() {
  close_fd(out_);
  close_fd(err_);
}

// A name with a slash is returned as it is, unchecked. Otherwise the PATH entries are tried in
// order, an empty one meaning the current directory: for "x" and "/a::/b" the tries are "/a/x",
// "./x" and "/b/x".
std::optional<std::string> resolve_program(const std::string& program, const EnvVars& env) {
  if (program.find('/') != std::string::npos) return program;
  auto it = env.find("PATH");
  if (it == env.end()) return std::nullopt;
  std::string_view path = it->second;
  while (true) {
    std::size_t colon = path.find(':');
    std::string dir(path.substr(0, colon));
    if (dir.empty()) dir = ".";
    std::string full = dir + "/" + program;
    if (::access(full.c_str(), X_OK) == 0) return full;
    if (colon == std::string_view::npos) break;
    path.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

EnvVars process_environment() {
  EnvVars vars;
  for (char** e = environ; e && *e; ++e) {
    std::string_view kv(*e);
    // Splits at the first equals sign, so "A=b=c" gives A the value "b=c".
    std::size_t eq = kv.find('=');
    if (eq == std::string_view::npos) continue;
    vars.emplace(std::string(kv.substr(0, eq)), std::string(kv.substr(eq + 1)));
  }
  return vars;
}

namespace {
// The death signal needs the one thread of the process layer that forks for the whole program's
// life (the launch threads end long before their servers).
process::SpawnOptions bound_options(const SpawnSpec& spec, const std::string& path, int listen_copy) {
  process::SpawnOptions o;
  o.program = path;
  o.arg0 = spec.program;
  o.args = spec.args;
  std::vector<std::string> env;
  for (const auto& [k, v] : spec.env) env.push_back(k + "=" + v);
  o.env = std::move(env);
  o.in = spec.null_stdin ? process::Stdio::Null : process::Stdio::Inherit;
  o.out = o.err =
      spec.pipe_output ? process::Stdio::Pipe : spec.discard_output ? process::Stdio::Null : process::Stdio::Inherit;
  if (listen_copy >= 0) o.pass_fds = {{listen_copy, 3}};
  o.die_with_parent = true;
  return o;
}
}  // namespace

std::optional<Child> spawn(const SpawnSpec& spec, std::string* err) {
  static std::once_flag once;
  // Writing to a pipe or socket whose reader is gone then fails with EPIPE instead of ending this
  // process. The setting holds for the whole process from the first spawn on.
  std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
  auto set_err = [&](int e) {
    if (err) *err = os_error_text(e);
    return std::nullopt;
  };
  auto path = resolve_program(spec.program, spec.env);
  if (!path) return set_err(ENOENT);
  if (spec.die_with_parent) {
    // A copy above the low numbers, as below.
    int listen_copy = spec.listen_fd >= 0 ? ::fcntl(spec.listen_fd, F_DUPFD_CLOEXEC, 10) : -1;
    if (spec.listen_fd >= 0 && listen_copy < 0) return set_err(errno);
    int e = 0;
    auto started = process::Child::spawn(bound_options(spec, *path, listen_copy), e);
    if (listen_copy >= 0) ::close(listen_copy);
    if (!started) return set_err(e);
    // From here the child is ours as any other: signalled through its pidfd, never killed when
    // the handle goes.
    Child c;
    c.out_ = started->take_stdout();
    c.err_ = started->take_stderr();
    c.pid_ = started->release();
    c.pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, c.pid_, 0));
    if (c.pidfd_ >= 0) ::fcntl(c.pidfd_, F_SETFD, FD_CLOEXEC);
    return c;
  }

  int out[2] = {-1, -1}, errp[2] = {-1, -1};
  if (spec.pipe_output) {
    // Close-on-exec keeps these descriptors out of the child; the copies that dup2 makes on 1 and
    // 2 do not carry the flag.
    if (::pipe2(out, O_CLOEXEC) != 0) return set_err(errno);
    if (::pipe2(errp, O_CLOEXEC) != 0) {
      // Saved before the closes, which may change errno.
      int e = errno;
      ::close(out[0]);
      ::close(out[1]);
      return set_err(e);
    }
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (spec.null_stdin) posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  if (spec.pipe_output) {
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, errp[1], 2);
  } else if (spec.discard_output) {
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  }
  // A copy above the low numbers first, so that the move to 3 always clears close-on-exec.
  int listen_copy = spec.listen_fd >= 0 ? ::fcntl(spec.listen_fd, F_DUPFD_CLOEXEC, 10) : -1;
  if (spec.listen_fd >= 0 && listen_copy < 0) {
    int e = errno;
    posix_spawn_file_actions_destroy(&fa);
    if (spec.pipe_output) {
      for (int fd : {out[0], out[1], errp[0], errp[1]}) ::close(fd);
    }
    return set_err(e);
  }
  if (listen_copy >= 0) posix_spawn_file_actions_adddup2(&fa, listen_copy, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The child starts with default signal dispositions and an empty mask, whatever ours are.
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  // Without this the child would inherit the ignored SIGPIPE set above, since an ignored signal
  // stays ignored across exec.
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  // The pointer arrays point into these strings, so each string vector is filled completely before
  // an address is taken and must live until posix_spawn returns.
  std::vector<std::string> argv_s;
  argv_s.push_back(spec.program);
  argv_s.insert(argv_s.end(), spec.args.begin(), spec.args.end());
  std::vector<char*> argv;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_s;
  for (auto& [k, v] : spec.env) env_s.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : env_s) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, path->c_str(), &fa, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  if (listen_copy >= 0) ::close(listen_copy);
  // The parent has to drop its write ends, or reading the pipes would never reach end of file
  // after the child exits.
  if (spec.pipe_output) {
    ::close(out[1]);
    ::close(errp[1]);
  }
  if (rc != 0) {
    if (spec.pipe_output) {
      ::close(out[0]);
      ::close(errp[0]);
    }
    // posix_spawn returns its error number, so rc is used here and not errno.
    return set_err(rc);
  }
  Child c;
  c.pid_ = pid;
  // On failure this is -1, and signal falls back to the plain process id.
  c.pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (c.pidfd_ >= 0) ::fcntl(c.pidfd_, F_SETFD, FD_CLOEXEC);
  if (spec.pipe_output) {
    c.out_ = out[0];
    c.err_ = errp[0];
  }
  return c;
}

}  // namespace local_ai
