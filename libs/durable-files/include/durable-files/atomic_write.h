#pragma once
// The one writer of every small store the program keeps (settings, render queue, proxy registry,
// media index...): a reader sees the old file or the new one, never a torn one, and an
// acknowledged save survives a crash or a power cut.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string_view>

#include "base/process_mark.h"

namespace durable {

// Writes text to a new temporary file beside path (temp_path_beside; exclusive, not following
// links, with `mode` whatever the umask), flushes it, renames it over path and flushes the
// directory. Answers 0 or the errno of the step that failed; on failure the temporary file is
// gone.
int write_file_atomic(const std::filesystem::path& path, std::string_view text, mode_t mode);

// A new name for a file that becomes path once whole: "{path}.tmp-{pid}-{start}-{16 hex}". It
// names the calling process (base/process_mark.h), so that the clean-ups below leave the files
// of a process that still writes them (a second window, a probe); the random part keeps two
// saves of one process apart, and a leftover of a killed process from blocking a later save.
std::filesystem::path temp_path_beside(const std::filesystem::path& path);

// Removes the temporary files beside path that saves of processes now ended left (killed while
// saving): those naming their writer, and those of older programs, which named none
// ("{path}.tmp-{16 hex}", "{path}.tmp-{pid}", "{path}.tmp-{pid}-{n}"). Another running
// process's stay. Answers how many were removed.
std::size_t remove_stale_temp_files(const std::filesystem::path& path);

// The same for every temporary file in dir, whatever store it belongs to: for folders whose
// files are named at run time (a project's media folder). Answers how many were removed.
std::size_t remove_stale_temp_files_in(const std::filesystem::path& dir);

// Whether a file name is one of this writer's temporary names ("{name}.tmp-{pid}-{start}-{16
// hex}", or "{name}.tmp-{16 hex}" from an older program).
bool is_temp_file_name(std::string_view name);

// The process a temporary name records; none for one that records none.
std::optional<base::ProcessMark> temp_file_writer(std::string_view name);

// The temporary-file suffix of this writer, for tests and for the clean-up above.
inline constexpr std::string_view kTempMarker = ".tmp-";

}  // namespace durable
