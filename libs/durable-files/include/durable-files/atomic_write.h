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

// The temporary-file suffix of this writer, for tests and for the clean-up above.
inline constexpr std::string_view kTempMarker = ".tmp-";

}  // namespace durable
