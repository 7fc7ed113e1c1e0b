/*
 * A save puts its text in a temporary file and renames that over the target, so the old content
 * stays in place until the new bytes are flushed. The temporary's name carries the mark of the
 * saving process, and the clean-ups parse the name again to decide whose leftovers may go.
 * Building and parsing therefore have to agree: a change to the name in temp_path_beside needs the
 * same change in writer_of_suffix. Both clean-ups share one folder scan and differ in which names
 * they accept.
 */
#include "durable-files/atomic_write.h"
#include "durable-files/file_ops.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>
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
  // Filled from the right, so leading zeros stay: 0x1f gives 000000000000001f. is_random_part
  // counts on exactly 16 digits.
  for (int i = 15; i >= 0; --i) {
    out[static_cast<std::size_t>(i)] = digits[r & 15];
    r >>= 4;
  }
  return out;
}

namespace {


int sync_dir(const fs::path& dir) {
  // A bare file name has an empty parent path, which stands for the working directory.
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  int e = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  // Some file systems cannot flush a directory; the rename itself has happened.
  return (e == EINVAL || e == EROFS) ? 0 : e;
}

bool all_of(std::string_view s, bool (*pred)(char)) {
  // An empty part is refused, so "4242-" and "-7" do not pass as number pairs in is_temp_suffix.
  if (s.empty()) return false;
  for (char c : s)
    if (!pred(c)) return false;
  return true;
}
bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_random_part(std::string_view s) { return s.size() == 16 && all_of(s, is_hex); }

// What follows the marker in this writer's names: "{pid}-{start}-{hex16}".
std::optional<base::ProcessMark> writer_of_suffix(std::string_view rest) {
  constexpr std::size_t kRandom = 16;
  // In "12-34-0123456789abcdef" (22 characters) the dash is looked for at 22 - 16 - 1 = 5, which
  // leaves "12-34" for read_mark_name. The size test comes first and keeps that index from
  // wrapping below zero.
  if (rest.size() <= kRandom + 1 || rest[rest.size() - kRandom - 1] != '-') return std::nullopt;
  if (!is_random_part(rest.substr(rest.size() - kRandom))) return std::nullopt;
  return base::read_mark_name(rest.substr(0, rest.size() - kRandom - 1));
}

// Also the suffixes of older programs: "{hex16}", "{pid}" and "{pid}-{n}".
bool is_temp_suffix(std::string_view rest) {
  if (is_random_part(rest) || writer_of_suffix(rest)) return true;
  auto dash = rest.find('-');
  if (dash == std::string_view::npos) return all_of(rest, is_digit);
  return all_of(rest.substr(0, dash), is_digit) && all_of(rest.substr(dash + 1), is_digit);
}

// A name that records no writer is an older program's, which no longer runs.
bool writer_runs(std::string_view suffix) {
  const auto writer = writer_of_suffix(suffix);
  return writer && base::still_running(*writer);
}

// The suffix of one of this writer's temporary names (older ones without their writer).
std::optional<std::string_view> temp_suffix(std::string_view name) {
  const auto at = name.rfind(kTempMarker);
  if (at == std::string_view::npos || at == 0) return std::nullopt;
  const std::string_view rest = name.substr(at + kTempMarker.size());
  // Bare numbers are not enough here, where no store name is known to compare with: "a.tmp-4242"
  // stays in a folder-wide clean-up, while remove_stale_temp_files for "a" takes it.
  if (!is_random_part(rest) && !writer_of_suffix(rest)) return std::nullopt;
  return rest;
}

// Removes the regular files of dir (never a link) whose temporary suffix `suffix_of` finds,
// unless their writer still runs.
template <class SuffixOf>
std::size_t remove_ended_temps(const fs::path& dir, SuffixOf suffix_of) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return 0;
  std::size_t removed = 0;
  while (dirent* e = ::readdir(d)) {
    // The suffix is a view into e->d_name, so it must be used before the next readdir.
    const std::optional<std::string_view> suffix = suffix_of(std::string_view(e->d_name));
    if (!suffix || writer_runs(*suffix)) continue;
    struct stat st;
    if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    if (::unlinkat(::dirfd(d), e->d_name, 0) == 0) ++removed;
  }
  ::closedir(d);
  return removed;
}

}  // namespace

fs::path temp_path_beside(const fs::path& path) {
  fs::path tmp = path;
  tmp += std::string(kTempMarker) + base::mark_name(base::this_process()) + "-" + random_hex();
  return tmp;
}

int write_file_atomic(const fs::path& path, std::string_view text, mode_t mode) {
  fs::path tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    tmp = temp_path_beside(path);
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    // Only a name already taken is worth another draw; a missing folder or a refused permission
    // would fail the same way each time.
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
  // The bytes have to be on disk before the name points at them; renamed first, a power cut could
  // leave path with an empty or partial file.
  if (::fsync(fd) != 0) return fail(errno);
  // The descriptor is gone even when close reports an error, so the failures from here on remove
  // the file themselves instead of calling fail(), which would close it a second time.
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
  // An error from this step comes after the rename: path already holds the new text, but the
  // change of name may not survive a power cut.
  return sync_dir(path.parent_path());
}

bool is_temp_file_name(std::string_view name) { return temp_suffix(name).has_value(); }

std::optional<base::ProcessMark> temp_file_writer(std::string_view name) {
  const auto suffix = temp_suffix(name);
  return suffix ? writer_of_suffix(*suffix) : std::nullopt;
}

std::size_t remove_stale_temp_files_in(const fs::path& dir) { return remove_ended_temps(dir, temp_suffix); }

std::size_t remove_stale_temp_files(const fs::path& path) {
  const std::string prefix = path.filename().string() + std::string(kTempMarker);
  return remove_ended_temps(path.parent_path(), [&](std::string_view name) -> std::optional<std::string_view> {
    if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) return std::nullopt;
    const std::string_view rest = name.substr(prefix.size());
    if (!is_temp_suffix(rest)) return std::nullopt;
    return rest;
  });
}

}  // namespace durable
