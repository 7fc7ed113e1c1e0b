#pragma once
// The one writer of every small store the program keeps (settings, render queue, proxy registry,
// media index...): a reader sees the old file or the new one, never a torn one, and an
// acknowledged save survives a crash or a power cut.

#include <sys/types.h>

#include <filesystem>
#include <string_view>

namespace durable {

// Writes text to a new temporary file beside path (exclusive, not following links, with `mode`
// whatever the umask), flushes it, renames it over path and flushes the directory. The temporary
// name has a random part, so a leftover of a killed process never blocks a later save. Answers 0
// or the errno of the step that failed; on failure the temporary file is gone.
int write_file_atomic(const std::filesystem::path& path, std::string_view text, mode_t mode);

// Removes temporary files that a killed save of path left beside it (this writer's and the
// earlier pid-named ones). Call it when the store is opened at start-up, before any save of this
// process. Answers how many were removed.
std::size_t remove_stale_temp_files(const std::filesystem::path& path);

// Removes every temporary file this writer's killed saves left in dir, whatever store they
// belonged to: for folders whose files are named at run time (a project's media folder). Call
// it once when the folder is first opened. Answers how many were removed.
std::size_t remove_stale_temp_files_in(const std::filesystem::path& dir);

// Whether a file name is one of this writer's temporary names ("{name}.tmp-{16 hex}").
bool is_temp_file_name(std::string_view name);

// The temporary-file suffix of this writer, for tests and for the clean-up above.
inline constexpr std::string_view kTempMarker = ".tmp-";

}  // namespace durable
