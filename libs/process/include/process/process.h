#pragma once
// Child processes, started one safe way: posix_spawn, every pipe close-on-exec, standard input
// from the null device unless asked otherwise, default signal dispositions in the child, kills
// through a process file descriptor (a reused process id is never hit), and always reaped.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace process {

// Where one of the child's standard streams goes.
enum class Stdio { Null, Pipe, Inherit };

struct SpawnOptions {
  // A name without "/" is looked up on the PATH the child gets (see find_program).
  std::string program;
  std::vector<std::string> args;   // the arguments after the program name
  std::optional<std::vector<std::string>> env;  // "NAME=value" entries; none: inherited
  std::optional<std::string> cwd;  // none: the parent's working directory
  Stdio in = Stdio::Null;
  Stdio out = Stdio::Null;
  Stdio err = Stdio::Null;
  // The child leads a process group of its own, so that kill_group reaches what it started.
  bool new_process_group = false;
  // The child leads a session of its own, without a controlling terminal: for a program that
  // lives on after the call that started it (a browser). Leads its process group too.
  bool new_session = false;
  // The child gets SIGKILL when the program ends, kill -9 included, whichever thread started
  // it: so no decoder, encoder or job outlives the program that wanted its work.
  bool die_with_parent = false;
  // When set, a copy of this descriptor is the child's descriptor 3 (a socket bound for it, say);
  // the parent keeps its own.
  int fd3 = -1;
};

// Where a bare program name is found: the first regular, executable entry of the directories in
// path_value (colon-separated). Only absolute directories count: an empty or relative entry would
// look in whatever the working directory is. A name with "/" is answered as it is.
std::optional<std::string> find_program(const std::string& program, std::string_view path_value);

// The PATH the child of these options gets: that of its own environment when one is given, else
// this process's; none when it has no PATH at all (then no bare name is found).
std::optional<std::string> child_path(const SpawnOptions& options);

// How a child ended.
struct ExitStatus {
  bool exited = false;  // ended by exit (code), else by a signal (signal)
  int code = 0;
  int signal = 0;
  bool success() const { return exited && code == 0; }
  // The exit code, or -1 when a signal ended the child.
  int code_or_minus_one() const { return exited ? code : -1; }
};

// "exit status: N", or "signal: N (SIGNAME)".
std::string exit_status_text(const ExitStatus& s);
// "SIGKILL" for 9; "SIG" + the number for an unknown signal.
std::string signal_name(int sig);
// The system's text for an error number: "{strerror} (os error {n})".
std::string os_error_text(int err);

// A started child. Owns its pipes and its process: destroying a child that has not been reaped
// sends it SIGKILL, reaps it and closes the pipes.
class Child {
 public:
  // Starts the child; none on failure, with error set to posix_spawn's error number (a missing
  // program and a missing working directory are reported here).
  static std::optional<Child> spawn(const SpawnOptions& options, int& error);

  Child(Child&& o) noexcept;
  Child& operator=(Child&& o) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

  pid_t pid() const { return pid_; }
  // The parent's ends of the pipes, -1 when that stream is not a pipe (or was closed).
  int stdin_fd() const { return in_; }
  int stdout_fd() const { return out_; }
  int stderr_fd() const { return err_; }
  void close_stdin();
  void close_stdout();
  void close_stderr();
  // Hands a pipe end to the caller, who closes it.
  int take_stdout();
  int take_stderr();

  // Sends a signal through the process file descriptor; false (errno kept) when it failed or
  // the child was already reaped.
  bool kill(int sig);
  // Signals the child's process group (started with new_process_group); only while the child is
  // not reaped, when the group's id is still the child's.
  bool kill_group(int sig);
  // Waits for the end; none when waiting failed (error set). Repeated calls give the same status.
  std::optional<ExitStatus> wait(int& error);
  // Without blocking: the status when the child has ended, none while it runs or when asking
  // failed (error set to nonzero then, 0 while it runs).
  std::optional<ExitStatus> try_wait(int& error);
  bool reaped() const { return status_.has_value(); }

  // SIGKILL unless reaped, reap, close every pipe. Errors are ignored.
  void terminate();

 private:
  Child() = default;
  void close_all();
  std::optional<ExitStatus> reap(int waitpid_flags, int& error);
  pid_t pid_ = -1;
  int pidfd_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  std::optional<ExitStatus> status_;
};

// Reads a pipe to its end, retrying interrupted reads; keeps at most `limit` bytes (the last
// ones when keep_tail, else the first ones) and reads on to the end either way. Answers the
// error number of a failed read, 0 at end of file.
int read_all(int fd, std::string& out, std::size_t limit = static_cast<std::size_t>(-1),
             bool keep_tail = false);

// Reads the given pipe ends concurrently with poll until all of them end, so no child stalls
// on a full pipe. outs[i] receives the bytes of fds[i]. Answers the first read error, or 0.
int drain(const std::vector<int>& fds, const std::vector<std::string*>& outs);

// A thread that reads one pipe to its end while the owner does something else.
class BackgroundReader {
 public:
  // Takes ownership of fd. Throws std::system_error when the thread cannot be started, the fd
  // then closed.
  explicit BackgroundReader(int fd, std::size_t limit = static_cast<std::size_t>(-1),
                            bool keep_tail = false);
  ~BackgroundReader();  // joins (the pipe ends when its writer is gone)
  BackgroundReader(const BackgroundReader&) = delete;
  BackgroundReader& operator=(const BackgroundReader&) = delete;
  // Waits for the end of the pipe; the bytes read and the read error (0 at end of file).
  std::string finish(int* error = nullptr);

 private:
  struct State;
  State* s_;
};

// What a finished child wrote and how it ended.
struct Captured {
  ExitStatus status;
  std::string out;
  std::string err;
};

// Runs a child to its end: the outputs that the options pipe are drained at once (a piped
// standard input is closed first), then the child is reaped. None on a start failure or a failed
// read or wait, with error set.
std::optional<Captured> run_captured(SpawnOptions options, int& error);

// Waits for the child while watching a cancel flag, checking every `period`; when the flag is
// set the child is killed with SIGKILL and reaped. Answers the status, or none when cancelled
// (cancelled true) or when asking failed (error set).
std::optional<ExitStatus> wait_cancellable(Child& child, const std::atomic<bool>& cancel,
                                           std::chrono::milliseconds period, bool& cancelled,
                                           int& error);

// Ignores SIGPIPE in this process, so a write to a dead child fails with EPIPE.
void ignore_sigpipe();

}  // namespace process
