/*
 * Creates folder chains, replaces files atomically and reads whole files into memory, with
 * failures given as system error text. The first two return that text, so an empty result means
 * success. read_file is the reverse: an empty result means failure, and the text goes to err if
 * one was given.
 */
#include "desktop/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "desktop/os_error.h"
#include "durable-files/atomic_write.h"

namespace desktop {
namespace fs = std::filesystem;

std::optional<std::string> create_dirs(const fs::path& dir, mode_t mode) {
  if (dir.empty()) return std::nullopt;
  struct stat st;
  // stat follows links, so a link to a directory is accepted.
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return std::nullopt;
    return os_error_text(ENOTDIR);
  }
  fs::path parent = dir.parent_path();
  // The root is its own parent, which ends the recursion.
  if (!parent.empty() && parent != dir) {
    if (auto err = create_dirs(parent, mode)) return err;
  }
  // Another process may create the folder after the stat, so EEXIST is not an error.
  if (::mkdir(dir.c_str(), mode) != 0 && errno != EEXIST) return os_error_text(errno);
  return std::nullopt;
}

std::optional<std::string> write_file_atomic(const fs::path& path, std::string_view text,
                                             mode_t mode) {
  if (int e = durable::write_file_atomic(path, text, mode)) return os_error_text(e);
  return std::nullopt;
}

std::optional<std::string> read_file(const fs::path& path, std::string* err) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (err) *err = os_error_text(errno);
    return std::nullopt;
  }
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      // errno is read before close, which may change it.
      if (err) *err = os_error_text(errno);
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

}  // namespace desktop
