#pragma once
// Several processes doing one thing at the same moment, as the window and a script, or two
// scripts, do on one data folder: each child is forked, waits at a gate until all are forked,
// runs its part and ends with its part's answer (true: status 0). The children share nothing
// in memory, so only what the store does across processes keeps them from losing each other's
// work.

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <vector>

namespace test_support {

// Runs part(0) .. part(n - 1) in n child processes at once; answers how many parts succeeded.
inline int run_in_processes_at_once(int n, const std::function<bool(int)>& part) {
  int gate[2];
  if (::pipe(gate) != 0) return 0;
  std::vector<pid_t> children;
  for (int k = 0; k < n; ++k) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(gate[1]);
      char c;
      (void)!::read(gate[0], &c, 1);  // returns at end of file: the gate opened
      ::_exit(part(k) ? 0 : 1);
    }
    if (pid > 0) children.push_back(pid);
  }
  ::close(gate[0]);
  ::close(gate[1]);  // opens the gate for every child at once
  int ok = 0;
  for (pid_t pid : children) {
    int status = 0;
    if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0) ++ok;
  }
  return ok;
}

}  // namespace test_support
