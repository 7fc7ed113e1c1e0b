/*
 * Lets one instance at a time own a settings directory, and lets a second one ask the first to
 * show its window. The lock file decides who owns the directory and names the holder. The owner
 * then listens on a local socket there; a newcomer sends "activate" and waits for "ok".
 * Command-line tools take the same lock, waiting a while for each other but not for the program.
 */
#include "desktop/instance_lock.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <thread>

#include "desktop/os_error.h"

namespace desktop {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kActivate = "activate\n";

std::optional<sockaddr_un> socket_address(const fs::path& dir) {
  const std::string path = (dir / kInstanceSocketName).string();
  sockaddr_un addr{};
  // The closing zero must fit as well, so a path as long as the field is refused: with 108 bytes,
  // as on Linux, 107 characters are the most.
  if (path.size() >= sizeof addr.sun_path) return std::nullopt;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return addr;
}

}  // namespace

// Does not wait for a lock that is held: the result carries the lock, the holder's text or an
// error. The text written for others is the name, a space and the process id, which holder_name
// and holder_pid take apart.
LockAttempt take_instance_lock(const fs::path& dir, std::string_view who) {
  LockAttempt out;
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) {
    out.error = "cannot create " + dir.string() + ": " + os_error_text(ec);
    return out;
  }
  auto taken = durable::take_file_lock(dir / kInstanceLockName, durable::LockWait::Try,
                                       std::string(who) + " " + std::to_string(::getpid()) + "\n");
  out.lock = std::move(taken.lock);
  out.holder = std::move(taken.holder);
  out.error = std::move(taken.error);
  return out;
}

// Without a space the whole text is the name, because find then gives npos.
std::string holder_name(std::string_view holder) {
  return std::string(holder.substr(0, holder.find(' ')));
}

// The rest after the first space must be a positive number and nothing else: "cli 4242" gives
// 4242, while "cli 42x" and "cli 0" give none.
std::optional<pid_t> holder_pid(std::string_view holder) {
  const auto sp = holder.find(' ');
  if (sp == std::string_view::npos) return std::nullopt;
  const std::string_view digits = holder.substr(sp + 1);
  pid_t pid = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  if (ec != std::errc() || end != digits.data() + digits.size() || pid <= 0) return std::nullopt;
  return pid;
}

// Call this only while holding the instance lock, because it removes the socket file already
// there. The caller owns the returned descriptor; -1 means failure.
int listen_for_activation(const fs::path& dir) {
  auto addr = socket_address(dir);
  if (!addr) return -1;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  // Whatever is there was left by an ended instance: the lock says none other runs.
  ::unlink(addr->sun_path);
  // The mask makes bind create the socket file for the owner alone. It belongs to the whole
  // process, so it is put back at once, before the result is looked at.
  const mode_t old = ::umask(0077);
  const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) == 0;
  ::umask(old);
  if (!bound || ::listen(fd, 4) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Handles at most one waiting connection. The listening socket does not block, so the answer is
// false at once when nobody is waiting.
bool accept_activation(int listen_fd) {
  int c = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
  if (c < 0) return false;
  bool ok = false;
  ucred peer{};
  socklen_t len = sizeof peer;
  // Only this user's own programs may raise the window.
  if (::getsockopt(c, SOL_SOCKET, SO_PEERCRED, &peer, &len) == 0 && peer.uid == ::geteuid()) {
    char buf[16];
    std::size_t got = 0;
    pollfd p{c, POLLIN, 0};
    // A silent peer holds this up for at most 500 ms per wait. Reading stops at nine bytes or
    // more, the length of "activate\n", and extra bytes read along with them make the comparison
    // fail.
    while (got < kActivate.size() && ::poll(&p, 1, 500) == 1) {
      ssize_t n = ::read(c, buf + got, sizeof buf - got);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    ok = std::string_view(buf, got) == kActivate;
    if (ok) (void)!::write(c, "ok\n", 3);
  }
  ::close(c);
  return ok;
}

// True only when the other side confirmed, not merely when the message was sent.
bool request_activation(const fs::path& dir) {
  auto addr = socket_address(dir);
  if (!addr) return false;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool ok = false;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) == 0 &&
      ::write(fd, kActivate.data(), kActivate.size()) == static_cast<ssize_t>(kActivate.size())) {
    char buf[4];
    pollfd p{fd, POLLIN, 0};
    // The buffer has room for one byte more than the reply, so that a longer answer is seen and
    // refused. The wait ends after two seconds if the running instance does not respond.
    ok = ::poll(&p, 1, 2000) == 1 && ::read(fd, buf, sizeof buf) == 3 &&
         std::string_view(buf, 3) == "ok\n";
  }
  ::close(fd);
  return ok;
}

// A new command that saves settings must be added here, since an unknown name counts as one that
// does not save.
bool saves_settings(std::string_view command) {
  static constexpr std::string_view kSaving[] = {
      "save_api_key",       "delete_api_key",          "set_local_tts",
      "set_local_image_gen", "set_prefer_on_device_ai", "set_default_tts_provider"};
  for (std::string_view s : kSaving) {
    if (s == command) return true;
  }
  return false;
}

// Ends with a lock or a refusal text; without a directory it returns neither, as there is nothing
// to lock.
CliLock take_cli_settings_lock(const std::optional<fs::path>& dir,
                               std::chrono::milliseconds patience) {
  CliLock out;
  if (!dir) return out;
  const auto until = std::chrono::steady_clock::now() + patience;
  for (;;) {
    // Tried before the time is checked, so even a patience of zero gets one attempt. With 50 ms
    // the tries come at about 0, 20, 40 and 60 ms, and the last one is followed by the refusal.
    LockAttempt a = take_instance_lock(*dir, kCliHolder);
    if (a.lock) {
      out.lock = std::move(a.lock);
      return out;
    }
    if (a.error) {
      out.refusal = *a.error;
      return out;
    }
    const std::string who = holder_name(a.holder);
    const auto pid = holder_pid(a.holder);
    const std::string process = pid ? " (process " + std::to_string(*pid) + ")" : "";
    // The program may hold the lock for as long as it is open, so waiting for it would be
    // pointless; another command-line run is worth the wait.
    if (who == kProgramHolder) {
      out.refusal = "Vornelo is running" + process +
                    " and saves these settings itself: close it before running this command";
      return out;
    }
    if (std::chrono::steady_clock::now() >= until) {
      out.refusal = "the settings are in use by another vornelo-cli" + process;
      return out;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::string already_running_text(bool handed_over) {
  return handed_over ? "Vornelo is already running: its window is brought to the front"
                     : "Vornelo is already running";
}

}  // namespace desktop
