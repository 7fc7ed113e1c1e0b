#pragma once
// The sidecars' child processes: started with posix_spawn, output on close-on-exec pipes,
// signalled through a pidfd so that no signal reaches a reused process id.

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace local_ai {

using EnvVars = std::map<std::string, std::string>;

// The system's text of an error number: "No such file or directory (os error 2)".
std::string os_error_text(int err);

// "exit status: N", or "signal: N (SIGNAME)" for a child ended by a signal.
std::string exit_status_text(int wait_status);

struct SpawnSpec {
  std::string program;            // a path, or a bare name looked up on the PATH of `env`
  std::vector<std::string> args;  // after argv[0]
  EnvVars env;                    // the child's whole environment
  bool pipe_output = false;       // standard output and standard error on pipes
  bool discard_output = false;    // both to the null device
  bool null_stdin = false;
  int listen_fd = -1;  // when set, the child's descriptor 3 (the socket it serves on)
  // Killed when the program ends, kill -9 included, whichever thread started it.
  bool die_with_parent = false;
};

class Child {
 public:
  Child() = default;
  Child(Child&&) noexcept;
  Child& operator=(Child&&) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  // Releases the handle without stopping the process.
  ~Child();

  pid_t pid() const { return pid_; }
  bool valid() const { return pid_ > 0; }
  // Whether the exit has been collected.
  bool reaped() const { return status_.has_value(); }
  std::optional<int> wait_status() const { return status_; }

  // Collects the exit without blocking: true when exited; err set when the question failed.
  bool try_wait(std::string* err = nullptr);
  // Blocks until the child has exited; answers its wait status.
  int wait();
  // Sends a signal through the handle; never once the exit was collected.
  bool signal(int sig);

  // The output pipes' read ends, handed over to the caller (-1 when none).
  int take_stdout();
  int take_stderr();
  void close_pipes();

 private:
  friend std::optional<Child> spawn(const SpawnSpec&, std::string*);
  pid_t pid_ = -1;
  int pidfd_ = -1;
  int out_ = -1, err_ = -1;
  std::optional<int> status_;
};

// Starts the program; none with err set to the system's error text when it could not start.
std::optional<Child> spawn(const SpawnSpec& spec, std::string* err);

// The program's path: a name with "/" as it is, else the first executable entry of PATH.
std::optional<std::string> resolve_program(const std::string& program, const EnvVars& env);

// The child's whole environment as the process has it now.
EnvVars process_environment();

}  // namespace local_ai
