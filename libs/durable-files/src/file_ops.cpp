/*
 * Thin wrappers over the system calls that carry on after signals and short transfers and hand
 * back errno values instead of throwing on a failed call.
 */
#include "durable-files/file_ops.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/clock.h"
#include "base/os_error.h"

namespace durable {
namespace fs = std::filesystem;

int create_dirs(const fs::path& dir, mode_t mode) {
  if (dir.empty()) return 0;
  struct stat st;
  if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  fs::path parent = dir.parent_path();
  // Missing ancestors are made from the top down: for /a/b/c with only /a present, b comes before
  // c. The root is its own parent, hence the second test.
  if (!parent.empty() && parent != dir) {
    if (int e = create_dirs(parent, mode)) return e;
  }
  // EEXIST counts as success because another process may have made the directory since the stat
  // above.
  if (::mkdir(dir.c_str(), mode) != 0 && errno != EEXIST) return errno;
  return 0;
}

int read_file(const fs::path& path, std::string& out) {
  out.clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat st;
  // The size only saves reallocations; the loop reads to the end whatever it says, so a file that
  // grows meanwhile is still read on.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      return e;
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return 0;
}

int write_all(int fd, std::string_view text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A write may take only part of the bytes, so the next one starts where it stopped.
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

std::string error_text(int err) { return base::os_error_text(err); }

fs::path keep_aside(const fs::path& path, std::string_view tag, int& error) {
  const std::string stamp = std::string(tag) + "-" + std::to_string(base::unix_seconds_now());
  // With tag ".bad" at second 100 the names tried are ".bad-100", ".bad-100-2", ".bad-100-3" and
  // so on. Only a taken name leads to the next number; a failure such as a missing source ends the
  // loop with its errno.
  for (int n = 1; n < 1000; ++n) {
    fs::path aside = path;
    aside += n == 1 ? stamp : stamp + "-" + std::to_string(n);
    // renameat2 without replacing: two starts keeping copies aside at once never take one name.
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
      error = 0;
      return aside;
    }
    if (errno == EEXIST) continue;
    if (errno != EINVAL && errno != ENOSYS) break;
    // A file system without the flag: the name is looked at first.
    if (::access(aside.c_str(), F_OK) == 0) continue;
    if (::rename(path.c_str(), aside.c_str()) == 0) {
      error = 0;
      return aside;
    }
    break;
  }
  error = errno;
  return {};
}

}  // namespace durable
