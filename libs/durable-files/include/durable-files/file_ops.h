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

// Sixteen lowercase hexadecimal digits from the system's random source, for names that must
// not collide across processes.
std::string random_hex();

}  // namespace durable
