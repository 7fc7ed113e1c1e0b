#pragma once
// Media indexes name their files by absolute paths inside the program's data folder. When that
// folder moves (a home copied to another machine or user), the paths still name the old place.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace media_library {

// Where a stored path's file is now: a file directly in "{any data folder}/projects/{id}/media"
// is the file of the same name in `media_dir` when that is the media folder of the same project
// id elsewhere. Nothing for a path already in `media_dir`, another project's folder (a project
// copied with its index names the original's files) or a path outside any media folder.
std::optional<std::string> moved_media_path(std::string_view stored, const std::filesystem::path& media_dir);

}  // namespace media_library
