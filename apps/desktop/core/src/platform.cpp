#include "desktop/platform.h"
#include "desktop/answer.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iostream>
#include <thread>

#include "desktop/os_error.h"

extern char** environ;

namespace desktop {

std::string state_not_managed_text(std::string_view field, std::string_view command) {
  return "state not managed for field `" + std::string(field) + "` on command `" +
         std::string(command) + "`. You must call `.manage()` before using this command";
}

std::optional<std::string> OpenerPlugin::open_url(const std::string& url) const {
  if (hook_) return hook_(url);
  // The handler may run the browser in the foreground for as long as it is open, so it is not
  // waited for: it starts detached (its own session, standard streams on the null device) and
  // a thread of its own reaps it whenever it ends.
  const char* argv[] = {program_.c_str(), url.c_str(), nullptr};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  for (int fd = 0; fd <= 2; ++fd) posix_spawn_file_actions_addopen(&fa, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Every signal at its default in the child (the program itself ignores SIGPIPE).
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF);
  pid_t pid;
  int rc = ::posix_spawnp(&pid, program_.c_str(), &fa, &attr, const_cast<char**>(argv), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return os_error_text(rc);
  std::thread([pid, program = program_] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
      std::cerr << "[zephrak] " << program << " ended with status "
                << (WIFEXITED(status) ? WEXITSTATUS(status) : -1) << std::endl;
  }).detach();
  return std::nullopt;
}

bool DialogPlugin::confirm(const ConfirmRequest& request) const {
  if (hook_) return hook_(request);
  if (presenter_) return presenter_(request);
  return false;
}

bool ShellPlugin::allowed(std::string_view program) const {
  return std::find(scope_.begin(), scope_.end(), program) != scope_.end();
}

ShellPlugin::Spawned ShellPlugin::spawn(const std::string& program,
                                        const std::vector<std::string>& args) const {
  if (!allowed(program)) return {-1, "program not allowed by the shell scope: " + program};
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // The program ignores SIGPIPE; its children start with every signal at its default.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  pid_t pid;
  int rc = ::posix_spawnp(&pid, program.c_str(), nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return {-1, os_error_text(rc)};
  return {pid, {}};
}

std::string command_not_found_text(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

}  // namespace desktop
