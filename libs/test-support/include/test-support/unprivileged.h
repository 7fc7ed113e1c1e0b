#pragma once
// Runs a check as an ordinary user, so tests of what the system refuses (a file that cannot be
// read, a folder that cannot be emptied) also run where the suite runs as root, as CI does. As
// root, the folder given is handed to the unprivileged user and the check runs in a child
// process under that user's ids; its text comes back through a pipe. Otherwise it runs here.

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace test_support {

inline constexpr uid_t kUnprivilegedId = 65534;  // "nobody"

// The check's text, or none when the child could not be started or did not end cleanly.
inline std::optional<std::string> as_unprivileged(const std::filesystem::path& dir,
                                                  const std::function<std::string()>& check) {
  if (::geteuid() != 0) return check();
  std::error_code ec;
  if (::lchown(dir.c_str(), kUnprivilegedId, kUnprivilegedId) != 0) return std::nullopt;
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    if (::lchown(it->path().c_str(), kUnprivilegedId, kUnprivilegedId) != 0) return std::nullopt;
  int fds[2];
  if (::pipe(fds) != 0) return std::nullopt;
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]), ::close(fds[1]);
    return std::nullopt;
  }
  if (pid == 0) {
    ::close(fds[0]);
    if (::setgroups(0, nullptr) != 0 || ::setresgid(kUnprivilegedId, kUnprivilegedId, kUnprivilegedId) != 0 ||
        ::setresuid(kUnprivilegedId, kUnprivilegedId, kUnprivilegedId) != 0)
      ::_exit(3);
    const std::string text = check();
    std::size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = ::write(fds[1], text.data() + done, text.size() - done);
      if (n <= 0) ::_exit(4);
      done += std::size_t(n);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) != 0;) {
    if (n < 0) break;
    text.append(buf, std::size_t(n));
  }
  ::close(fds[0]);
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return text;
}

}  // namespace test_support
