#include "durable-files/atomic_write.h"
#include "durable-files/file_ops.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

namespace durable {
namespace fs = std::filesystem;
std::string random_hex() {
  std::uint64_t r = 0;
  std::size_t got = 0;
  auto* p = reinterpret_cast<unsigned char*>(&r);
  while (got < sizeof r) {
    ssize_t n = ::getrandom(p + got, sizeof r - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  if (got < sizeof r) {
    // No entropy source: still unique enough within this process and across restarts.
    static std::uint64_t counter = 0;
    r ^= (static_cast<std::uint64_t>(::getpid()) << 32) ^ static_cast<std::uint64_t>(::time(nullptr)) ^
         (++counter * 0x9E3779B97F4A7C15ull);
  }
  static const char* digits = "0123456789abcdef";
  std::string out(16, '0');
  for (int i = 15; i >= 0; --i) {
    out[static_cast<std::size_t>(i)] = digits[r & 15];
    r >>= 4;
  }
  return out;
}

namespace {


int sync_dir(const fs::path& dir) {
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  int e = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  // Some file systems cannot flush a directory; the rename itself has happened.
  return (e == EINVAL || e == EROFS) ? 0 : e;
}

bool all_of(std::string_view s, bool (*pred)(char)) {
  if (s.empty()) return false;
  for (char c : s)
    if (!pred(c)) return false;
  return true;
}
bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// "{hex16}" (this writer), "{pid}" and "{pid}-{n}" (earlier writers).
bool is_temp_suffix(std::string_view rest) {
  if (rest.size() == 16 && all_of(rest, is_hex)) return true;
  auto dash = rest.find('-');
  if (dash == std::string_view::npos) return all_of(rest, is_digit);
  return all_of(rest.substr(0, dash), is_digit) && all_of(rest.substr(dash + 1), is_digit);
}

}  // namespace

int write_file_atomic(const fs::path& path, std::string_view text, mode_t mode) {
  fs::path tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    tmp = path;
    tmp += std::string(kTempMarker) + random_hex();
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0 && errno != EEXIST) return errno;
  }
  if (fd < 0) return EEXIST;
  auto fail = [&](int e) {
    ::close(fd);
    ::unlink(tmp.c_str());
    return e;
  };
  // The mode asked for, whatever the umask: a private file must be private.
  if (::fchmod(fd, mode) != 0) return fail(errno);
  if (int e = write_all(fd, text)) return fail(e);
  if (::fsync(fd) != 0) return fail(errno);
  if (::close(fd) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    return e;
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    return e;
  }
  return sync_dir(path.parent_path());
}

bool is_temp_file_name(std::string_view name) {
  auto at = name.rfind(kTempMarker);
  if (at == std::string_view::npos || at == 0) return false;
  std::string_view rest = name.substr(at + kTempMarker.size());
  return rest.size() == 16 && all_of(rest, is_hex);
}

std::size_t remove_stale_temp_files_in(const fs::path& dir) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return 0;
  std::size_t removed = 0;
  while (dirent* e = ::readdir(d)) {
    if (!is_temp_file_name(e->d_name)) continue;
    struct stat st;
    if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    if (::unlinkat(::dirfd(d), e->d_name, 0) == 0) ++removed;
  }
  ::closedir(d);
  return removed;
}

std::size_t remove_stale_temp_files(const fs::path& path) {
  fs::path dir = path.parent_path();
  std::string prefix = path.filename().string() + std::string(kTempMarker);
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return 0;
  std::size_t removed = 0;
  while (dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) continue;
    if (!is_temp_suffix(name.substr(prefix.size()))) continue;
    struct stat st;
    if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    if (::unlinkat(::dirfd(d), e->d_name, 0) == 0) ++removed;
  }
  ::closedir(d);
  return removed;
}

}  // namespace durable
