#pragma once
// File writes that never leave a half-written file behind.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace desktop {

// Creates dir and its missing ancestors; each directory created here gets `mode` (before the
// umask). Answers the system's error text on failure.
std::optional<std::string> create_dirs(const std::filesystem::path& dir, mode_t mode);

// Writes text to a new temporary file beside path (created with `mode`, exclusive, not following
// links), flushes it to disk and renames it over path. Answers the system's error text.
std::optional<std::string> write_file_atomic(const std::filesystem::path& path,
                                             std::string_view text, mode_t mode);

// The whole file; none on any failure (err gets the system's error text).
std::optional<std::string> read_file(const std::filesystem::path& path, std::string* err = nullptr);

}  // namespace desktop
