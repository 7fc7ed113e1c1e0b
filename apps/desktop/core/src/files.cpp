/*
 * Wraps the durable file functions, turning their error numbers into text. For create_dirs and
 * write_file_atomic none means success and a string is the error; for read_file none means
 * failure, and the text goes to `err` if the caller passed one.
 */
#include "desktop/files.h"

#include "desktop/os_error.h"
#include "durable-files/atomic_write.h"
#include "durable-files/file_ops.h"

namespace desktop {
namespace fs = std::filesystem;

std::optional<std::string> create_dirs(const fs::path& dir, mode_t mode) {
  if (int e = durable::create_dirs(dir, mode)) return os_error_text(e);
  return std::nullopt;
}

std::optional<std::string> write_file_atomic(const fs::path& path, std::string_view text,
                                             mode_t mode) {
  if (int e = durable::write_file_atomic(path, text, mode)) return os_error_text(e);
  return std::nullopt;
}

std::optional<std::string> read_file(const fs::path& path, std::string* err) {
  std::string out;
  if (int e = durable::read_file(path, out)) {
    if (err) *err = os_error_text(e);
    return std::nullopt;
  }
  return out;
}

}  // namespace desktop
