#pragma once
// Another instance of the program in the middle of a save: a child process that has written its
// temporary file beside a store (named as durable::write_file_atomic names it) and waits, never
// renaming it, until the test ends it. A start beside it must leave that file alone.

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>

#include "durable-files/atomic_write.h"

namespace test_support {

class SavingProcess {
 public:
  explicit SavingProcess(const std::filesystem::path& store) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds[0]);
      const std::string tmp = durable::temp_path_beside(store).string();
      std::ofstream(tmp) << "half a save";
      (void)!::write(fds[1], tmp.data(), tmp.size());
      ::close(fds[1]);
      ::pause();
      ::_exit(0);
    }
    ::close(fds[1]);
    std::string name;
    char buf[4096];
    for (ssize_t n; pid_ > 0 && (n = ::read(fds[0], buf, sizeof buf)) > 0;) name.append(buf, std::size_t(n));
    ::close(fds[0]);
    temp_ = name;
  }
  ~SavingProcess() { end(); }
  SavingProcess(const SavingProcess&) = delete;
  SavingProcess& operator=(const SavingProcess&) = delete;

  // The file its save writes (empty when the child could not be started).
  const std::filesystem::path& temp() const { return temp_; }
  pid_t pid() const { return pid_; }
  // Kills it, as a program killed mid-save; its temporary file stays behind.
  void end() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  std::filesystem::path temp_;
};

}  // namespace test_support
