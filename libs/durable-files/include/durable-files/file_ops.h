#pragma once
// The small file operations every store shares, with errno results so that each caller words
// its own messages.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace durable {

// Creates dir and its missing ancestors; each directory created here gets `mode` (before the
// umask). Answers 0 or the errno (ENOTDIR when something else is in the way).
int create_dirs(const std::filesystem::path& dir, mode_t mode);

// Reads the whole file into out (replacing what it held). Answers 0 or the errno.
int read_file(const std::filesystem::path& path, std::string& out);

// Writes all of bytes to fd (retrying after signals). Answers 0 or the errno.
int write_all(int fd, std::string_view bytes);

// The system's error text as every message of the program quotes it: "{message} (os error {n})".
std::string error_text(int err);

// Moves a file that does not read out of the way of the next save, under a name of its own:
// "{path}{tag}-{unix seconds}", with "-2", "-3"… when that name is taken (a second damaged copy
// in the same second). An earlier copy is never replaced. Answers the new path, or the errno in
// `error` and an empty path.
std::filesystem::path keep_aside(const std::filesystem::path& path, std::string_view tag, int& error);

// Sixteen lowercase hexadecimal digits from the system's random source, for names that must
// not collide across processes.
std::string random_hex();

}  // namespace durable
