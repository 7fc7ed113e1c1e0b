#pragma once
// The file a proxy is written into until it is whole. Its name records its writer (process id
// and start time), so that a start of the program, of a second window or of a probe removes
// only the partials whose writer has ended, never one another running process still writes;
// two processes making the same proxy write files of their own.

#include <filesystem>
#include <optional>
#include <string_view>

#include "base/process_mark.h"

namespace video_decode {

// "{proxy without its extension}.{pid}-{start}.partial.{extension}": the extension stays last,
// as ffmpeg chooses the container by it.
std::filesystem::path proxy_partial_path(const std::filesystem::path& proxy, const base::ProcessMark& writer);

// Whether a file name is a partial proxy's (any writer, or one from an older program that
// recorded none).
bool is_proxy_partial_name(std::string_view name);

// The writer a partial's name records; none when it records none.
std::optional<base::ProcessMark> proxy_partial_writer(std::string_view name);

}  // namespace video_decode
