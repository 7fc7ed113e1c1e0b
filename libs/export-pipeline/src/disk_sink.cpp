/*
 * Writes an export to disk in pieces, each at a position the caller names. Opening makes missing
 * parent folders and empties an existing file, each write seeks first so that pieces may come in
 * any order, and a separate sync forces the data out. Failures come back as text, never as an
 * errno.
 */
#include "export-pipeline/disk_sink.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace export_pipeline {

DiskSinkFile::~DiskSinkFile() {
  if (fd >= 0) ::close(fd);
}

namespace {
std::string sys(int err) { return std::strerror(err); }
bool blank(const std::string& s) {
  for (unsigned char c : s)
    if (!(c == ' ' || (c >= '\t' && c <= '\r'))) return false;
  return true;
}
}  // namespace

compositor::Expected<std::shared_ptr<DiskSinkFile>, std::string> open_disk_sink_file(const std::string& path) {
  if (blank(path)) return compositor::Err{std::string("export_file_open: empty path")};
  fs::path parent = fs::path(path).parent_path();
  // A bare file name has an empty parent, so there is no folder to create.
  if (!parent.empty()) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return compositor::Err{"export_file_open: create dir failed: " + sys(ec.value())};
  }
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return compositor::Err{"export_file_open: open failed for " + path + ": " + sys(errno)};
  return std::make_shared<DiskSinkFile>(fd);
}

std::optional<std::string> write_disk_sink_file(DiskSinkFile& file, std::span<const std::uint8_t> bytes,
                                                std::uint64_t position) {
  // A position above INT64_MAX would not fit the signed offset. It is refused before lseek runs,
  // so errno says nothing yet and EINVAL stands in for it.
  if (position > static_cast<std::uint64_t>(INT64_MAX) ||
      ::lseek(file.fd, static_cast<off_t>(position), SEEK_SET) < 0)
    return "export_file_write: seek failed: " + sys(position > static_cast<std::uint64_t>(INT64_MAX) ? EINVAL : errno);
  const std::uint8_t* p = bytes.data();
  std::size_t left = bytes.size();
  // A write may take less than asked: with 10 bytes left and 4 taken, the next round offers the
  // other 6.
  while (left > 0) {
    ssize_t n = ::write(file.fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return "export_file_write: write failed: " + sys(errno);
    if (n == 0) return std::string("export_file_write: write failed: failed to write whole buffer");
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return std::nullopt;
}

std::optional<std::string> sync_disk_sink_file(DiskSinkFile& file) {
  while (::fsync(file.fd) != 0) {
    if (errno == EINTR) continue;
    return "export_file_close: sync failed: " + sys(errno);
  }
  return std::nullopt;
}

}  // namespace export_pipeline
