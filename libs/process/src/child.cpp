#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <pthread.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "process/process.h"

extern char** environ;

namespace process {
namespace {

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Both ends close-on-exec: the child gets its end through dup2, which clears the flag on the
// copy only, so no other child ever inherits either end.
int make_pipe(int fds[2]) { return ::pipe2(fds, O_CLOEXEC) == 0 ? 0 : errno; }

// Through the system calls themselves: the C library's declarations are not usable from C++.
int pidfd_open(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
int pidfd_send_signal(int fd, int sig) { return static_cast<int>(::syscall(SYS_pidfd_send_signal, fd, sig, nullptr, 0)); }

ExitStatus decode(int st) {
  ExitStatus s;
  if (WIFEXITED(st)) {
    s.exited = true;
    s.code = WEXITSTATUS(st);
  } else if (WIFSIGNALED(st)) {
    s.signal = WTERMSIG(st);
  }
  return s;
}

// The file actions and attributes of one spawn, released on every path.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  bool actions_ok = false, attr_ok = false;
  ~SpawnSetup() {
    if (actions_ok) posix_spawn_file_actions_destroy(&actions);
    if (attr_ok) posix_spawnattr_destroy(&attr);
  }
};

// What the child of spawn_bound does between vfork and exec. Only system calls: the child shares
// the parent's memory until it execs.
struct BoundPlan {
  const SpawnOptions* o;
  const char* path;   // the program, found already
  int fds[3];         // the child's end per standard stream; -1: none
  int fd3;            // the copy that becomes descriptor 3; -1: none
  bool to_null[3];    // open /dev/null there
  char* const* argv;
  char* const* envp;
  pid_t parent;
};

[[noreturn]] void bound_child(const BoundPlan& p, int report) {
  // The failure goes back through a close-on-exec pipe, not shared memory: where vfork is a
  // plain fork (a sanitizer's), memory written here never reaches the parent.
  auto die = [&](int e) {
    while (::write(report, &e, sizeof e) < 0 && errno == EINTR) {
    }
    ::_exit(127);
  };
  // The death signal first, then the check that the parent did not end before it was set.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) die(errno);
  if (::getppid() != p.parent) ::_exit(127);
  for (int target = 0; target < 3; ++target) {
    int fd = p.fds[target];
    if (p.to_null[target]) {
      fd = ::open("/dev/null", target == 0 ? O_RDONLY : O_WRONLY);
      if (fd < 0) die(errno);
    }
    if (fd < 0) continue;
    if (fd == target) {
      if (::fcntl(fd, F_SETFD, 0) != 0) die(errno);
    } else if (::dup2(fd, target) < 0) {
      die(errno);
    }
  }
  // After the standard streams, so that a pipe end that happened to be 3 was copied first.
  if (p.fd3 >= 0 && ::dup2(p.fd3, 3) < 0) die(errno);
  if (p.o->cwd && ::chdir(p.o->cwd->c_str()) != 0) die(errno);
  if (p.o->new_session) {
    if (::setsid() < 0) die(errno);
  } else if (p.o->new_process_group && ::setpgid(0, 0) != 0) {
    die(errno);
  }
  struct sigaction dfl;
  std::memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execve(p.path, p.argv, p.envp);
  die(errno);
  ::_exit(127);
}

// posix_spawn cannot set a death signal, so these children are started by vfork and exec. All
// signals stay blocked around vfork, so no handler of the parent runs in the child.
int spawn_bound(const BoundPlan& plan, pid_t& pid) {
  int report[2];
  if (make_pipe(report) != 0) return errno;
  sigset_t all, old;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &old);
  pid = ::vfork();
  if (pid == 0) bound_child(plan, report[1]);
  const int vfork_error = pid < 0 ? errno : 0;
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  ::close(report[1]);
  if (pid < 0) {
    ::close(report[0]);
    return vfork_error;
  }
  // Nothing to read once the child has exec'd: the pipe closed with it.
  int failure = 0;
  ssize_t got = 0;
  while ((got = ::read(report[0], &failure, sizeof failure)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  if (got != static_cast<ssize_t>(sizeof failure)) failure = 0;
  if (failure != 0) {
    int st = 0;
    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    pid = -1;
    return failure;
  }
  return 0;
}

// The death signal follows the thread that forked, not the process: a child started from a
// worker thread would be killed when that worker ends, though a decoder stream or a job shared
// between threads is still wanted. So every bound child is forked by one thread that lives as
// long as the program, and dies only with it (kill -9 included).
class BoundSpawner {
 public:
  static int spawn(const BoundPlan& plan, pid_t& pid) {
    // A forked copy of this program has the structure but not the thread: it starts its own.
    static std::mutex guard;
    static BoundSpawner* current = nullptr;
    static pid_t owner = -1;
    BoundSpawner* s = nullptr;
    {
      std::lock_guard lk(guard);
      if (current == nullptr || owner != ::getpid()) {
        current = new BoundSpawner;  // never freed: it serves until the program ends
        owner = ::getpid();
      }
      s = current;
    }
    return s->run(plan, pid);
  }

 private:
  struct Request {
    const BoundPlan* plan;
    pid_t* pid;
    int rc = 0;
    bool done = false;
  };

  BoundSpawner() {
    std::thread([this] { serve(); }).detach();
  }

  int run(const BoundPlan& plan, pid_t& pid) {
    Request r{&plan, &pid};
    std::unique_lock lk(m_);
    queue_.push_back(&r);
    cv_.notify_all();
    cv_.wait(lk, [&] { return r.done; });
    return r.rc;
  }

  void serve() {
    // Signals are for the program's other threads; this one only forks.
    sigset_t all;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, nullptr);
    std::unique_lock lk(m_);
    for (;;) {
      cv_.wait(lk, [&] { return !queue_.empty(); });
      Request* r = queue_.front();
      queue_.pop_front();
      r->rc = spawn_bound(*r->plan, *r->pid);
      r->done = true;
      cv_.notify_all();
    }
  }

  std::mutex m_;
  std::condition_variable cv_;
  std::deque<Request*> queue_;
};

// A descriptor's copy numbered 10 or above, close-on-exec: the child's standard streams are set
// up before it becomes 3, and no number they use can be it.
struct HighCopy {
  int fd = -1;
  ~HighCopy() { close_fd(fd); }
};

}  // namespace

std::optional<std::string> find_program(const std::string& program, std::string_view path_value) {
  if (program.find('/') != std::string::npos) return program;
  if (program.empty()) return std::nullopt;
  for (;;) {
    const std::size_t colon = path_value.find(':');
    const std::string_view dir = path_value.substr(0, colon);
    if (!dir.empty() && dir.front() == '/') {
      std::string full(dir);
      if (full.back() != '/') full += '/';
      full += program;
      struct stat st;
      if (::stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(full.c_str(), X_OK) == 0) return full;
    }
    if (colon == std::string_view::npos) return std::nullopt;
    path_value.remove_prefix(colon + 1);
  }
}

std::optional<std::string> child_path(const SpawnOptions& o) {
  if (o.env) {
    // The first entry, as the child's own getenv sees it.
    for (const auto& e : *o.env)
      if (e.rfind("PATH=", 0) == 0) return e.substr(5);
    return std::nullopt;
  }
  if (const char* p = ::getenv("PATH")) return std::string(p);
  return std::nullopt;
}

std::optional<Child> Child::spawn(const SpawnOptions& o, int& error) {
  error = 0;
  // The program is found here, on the child's own PATH, and started by its path: what runs
  // never depends on this process's PATH when the caller gave the child another.
  std::optional<std::string> path;
  if (o.program.find('/') != std::string::npos) {
    path = o.program;
  } else if (auto dirs = child_path(o)) {
    path = find_program(o.program, *dirs);
  }
  if (!path) {
    error = ENOENT;
    return std::nullopt;
  }
  // Pipe ends: [0] read, [1] write. Closed on every failure path by the Child's destructor.
  Child c;
  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
  auto fail = [&](int e) {
    error = e;
    for (int* p : {in, out, err}) {
      close_fd(p[0]);
      close_fd(p[1]);
    }
    return std::nullopt;
  };
  if (o.in == Stdio::Pipe && (error = make_pipe(in)) != 0) return fail(error);
  if (o.out == Stdio::Pipe && (error = make_pipe(out)) != 0) return fail(error);
  if (o.err == Stdio::Pipe && (error = make_pipe(err)) != 0) return fail(error);

  SpawnSetup su;
  if (int e = posix_spawn_file_actions_init(&su.actions)) return fail(e);
  su.actions_ok = true;
  if (int e = posix_spawnattr_init(&su.attr)) return fail(e);
  su.attr_ok = true;

  auto stream = [&](Stdio how, int target, int child_end, int null_flags) -> int {
    switch (how) {
      case Stdio::Null:
        return posix_spawn_file_actions_addopen(&su.actions, target, "/dev/null", null_flags, 0);
      case Stdio::Pipe:
        return posix_spawn_file_actions_adddup2(&su.actions, child_end, target);
      case Stdio::Inherit:
        return 0;
    }
    return 0;
  };
  if (int e = stream(o.in, 0, in[0], O_RDONLY)) return fail(e);
  if (int e = stream(o.out, 1, out[1], O_WRONLY)) return fail(e);
  if (int e = stream(o.err, 2, err[1], O_WRONLY)) return fail(e);
  HighCopy fd3;
  if (o.fd3 >= 0) {
    fd3.fd = ::fcntl(o.fd3, F_DUPFD_CLOEXEC, 10);
    if (fd3.fd < 0) return fail(errno);
    // dup2 onto 3 clears close-on-exec on the child's copy only.
    if (int e = posix_spawn_file_actions_adddup2(&su.actions, fd3.fd, 3)) return fail(e);
  }
  if (o.cwd) {
    if (int e = posix_spawn_file_actions_addchdir_np(&su.actions, o.cwd->c_str())) return fail(e);
  }

  // Every signal back to its default (SIGPIPE above all: the parent ignores it) and nothing
  // blocked, whatever the spawning thread had.
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&su.attr, &all);
  posix_spawnattr_setsigmask(&su.attr, &none);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (o.new_session) {
    flags |= POSIX_SPAWN_SETSID;
  } else if (o.new_process_group) {
    posix_spawnattr_setpgroup(&su.attr, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&su.attr, flags);

  std::vector<char*> argv;
  argv.reserve(o.args.size() + 2);
  argv.push_back(const_cast<char*>(o.program.c_str()));
  for (const auto& a : o.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  char** env = environ;
  if (o.env) {
    envp.reserve(o.env->size() + 1);
    for (const auto& e : *o.env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    env = envp.data();
  }

  pid_t pid = -1;
  int rc = 0;
  if (o.die_with_parent) {
    BoundPlan plan{&o,
                   path->c_str(),
                   {o.in == Stdio::Pipe ? in[0] : -1, o.out == Stdio::Pipe ? out[1] : -1, o.err == Stdio::Pipe ? err[1] : -1},
                   fd3.fd,
                   {o.in == Stdio::Null, o.out == Stdio::Null, o.err == Stdio::Null},
                   argv.data(),
                   env,
                   ::getpid()};
    rc = BoundSpawner::spawn(plan, pid);
  } else {
    rc = posix_spawn(&pid, path->c_str(), &su.actions, &su.attr, argv.data(), env);
  }
  if (rc != 0) return fail(rc);

  c.pid_ = pid;
  // The child is not reaped yet, so its id cannot have been reused.
  c.pidfd_ = pidfd_open(pid);
  close_fd(in[0]);
  close_fd(out[1]);
  close_fd(err[1]);
  c.in_ = in[1];
  c.out_ = out[0];
  c.err_ = err[0];
  return std::optional<Child>(std::move(c));
}

Child::Child(Child&& o) noexcept
    : pid_(std::exchange(o.pid_, -1)),
      pidfd_(std::exchange(o.pidfd_, -1)),
      in_(std::exchange(o.in_, -1)),
      out_(std::exchange(o.out_, -1)),
      err_(std::exchange(o.err_, -1)),
      status_(std::exchange(o.status_, std::nullopt)) {}

Child& Child::operator=(Child&& o) noexcept {
  if (this != &o) {
    terminate();
    pid_ = std::exchange(o.pid_, -1);
    pidfd_ = std::exchange(o.pidfd_, -1);
    in_ = std::exchange(o.in_, -1);
    out_ = std::exchange(o.out_, -1);
    err_ = std::exchange(o.err_, -1);
    status_ = std::exchange(o.status_, std::nullopt);
  }
  return *this;
}

Child::~Child() { terminate(); }

void Child::close_stdin() { close_fd(in_); }
void Child::close_stdout() { close_fd(out_); }
void Child::close_stderr() { close_fd(err_); }
int Child::take_stdout() { return std::exchange(out_, -1); }
int Child::take_stderr() { return std::exchange(err_, -1); }

void Child::close_all() {
  close_fd(in_);
  close_fd(out_);
  close_fd(err_);
  close_fd(pidfd_);
}

bool Child::kill(int sig) {
  if (pid_ < 0 || status_) {
    errno = ESRCH;
    return false;
  }
  if (pidfd_ >= 0) return pidfd_send_signal(pidfd_, sig) == 0;
  return ::kill(pid_, sig) == 0;  // no pidfd (old kernel): the unreaped id is still ours
}

bool Child::kill_group(int sig) {
  if (pid_ < 0 || status_) {
    errno = ESRCH;
    return false;
  }
  return ::kill(-pid_, sig) == 0;
}

std::optional<ExitStatus> Child::wait(int& error) { return reap(0, error); }

std::optional<ExitStatus> Child::try_wait(int& error) { return reap(WNOHANG, error); }

std::optional<ExitStatus> Child::reap(int flags, int& error) {
  error = 0;
  if (status_) return status_;
  if (pid_ < 0) {
    error = ECHILD;
    return std::nullopt;
  }
  int st = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &st, flags);
  } while (r < 0 && errno == EINTR);
  if (r < 0) {
    error = errno;
    return std::nullopt;
  }
  if (r == 0) return std::nullopt;  // WNOHANG: still running
  status_ = decode(st);
  close_fd(pidfd_);
  return status_;
}

void Child::terminate() {
  if (pid_ >= 0 && !status_) {
    kill(SIGKILL);
    // Closing our pipe ends first would not matter: SIGKILL ends a child blocked on a full pipe.
    int e = 0;
    wait(e);
  }
  close_all();
}

void ignore_sigpipe() {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = SIG_IGN;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGPIPE, &sa, nullptr);
}

}  // namespace process
