#pragma once
// Each project's media folder (projects/{projectId}/media under the application data
// directory): storing uploads, the scan that rebuilds an empty index, the sorted listing, the
// removal of an asset and the read-back, confined to project storage.
//
// Every load-change-save cycle of one folder's index holds that folder's lock, "media-index.lock"
// beside the index, so that the proxy batch thread, the request thread, a second start and a
// script never lose each other's updates.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"
#include "media-library/media_index.h"

namespace media_library {

// The application data directory as the shell resolved it; none when it could not be.
using DataDir = std::optional<std::filesystem::path>;

// "Failed to resolve app data dir: unknown path" when there is none.
json::Result<std::filesystem::path> data_dir_or_error(const DataDir& data);

// {data}/projects/{projectId}/media; the id must be one path component. Creates nothing.
json::Result<std::filesystem::path> project_media_dir(const DataDir& data, std::string_view project_id);

// The canonical path when it lies inside {data}/projects (component by component).
json::Result<std::filesystem::path> resolve_project_media_path(const DataDir& data, std::string_view path);

// The index, with the UUID-named regular files of the folder it does not list added (and then
// written): a file a save renamed into place before it was killed is listed again.
json::Result<MediaManifest> scan_project_media_dir(const std::filesystem::path& media_dir);

// The project's entries sorted by name (Unicode lower case, byte order, stable).
json::Result<std::vector<MediaManifestEntry>> list_project_media(const DataDir& data, std::string_view project_id);

// Stores an upload and records it in the index; answers the stored file's path as text.
json::Result<std::string> store_project_media_file(const DataDir& data, std::string_view project_id,
                                                     std::string_view asset_id, std::string_view file_name,
                                                     std::string_view mime_type, std::string_view bytes,
                                                     std::optional<MediaManifestEntry> metadata);

// Records a file that was made inside the project's media folder (a render renamed into place
// there) under the entry's id, as an upload is recorded; the file must be a regular file of that
// folder. Answers the entry as recorded (its localPath, size and time filled in).
json::Result<MediaManifestEntry> record_project_media_file(const DataDir& data, std::string_view project_id,
                                                             MediaManifestEntry entry, const std::filesystem::path& file);

// A fresh random asset id shaped as the uploads' ids are (version 4 UUID, lower case).
std::string new_asset_id();

// Takes the asset out of the index and deletes its files of this project's folder.
std::optional<std::string> remove_project_media_asset(const DataDir& data, std::string_view project_id,
                                                      std::string_view asset_id);

// read_project_media_file's answer: the bytes as a JSON array of numbers, written straight
// into the answer text.
json::Result<std::string> read_project_media_file_json(const DataDir& data, std::string_view path);

// The entries as load_project_media_index answers them: a compact JSON array.
std::string media_entries_json(const std::vector<MediaManifestEntry>& entries);

// Naming rules, shared by the scan, the store and the removal.
// "video", "audio", "image" or "other" (case-sensitive; callers pass lowercase).
std::string media_type_for_extension(std::string_view ext);
// A file name split as paths are: "a." is ("a", ""), ".bashrc" is (".bashrc", none),
// "a.tar.gz" is ("a.tar", "gz").
struct NameParts {
  std::string_view stem;
  std::optional<std::string_view> ext;
};
NameParts split_file_name(std::string_view name);
// Five hyphen-separated groups of 8, 4, 4, 4 and 12 hexadecimal digits (either case).
bool is_uuid_shaped(std::string_view s);
// The extension of an upload: from the file name when usable, else from the MIME table.
std::optional<std::string> upload_extension(std::string_view file_name, std::string_view mime_type);
// Unicode lower case (root locale).
std::string unicode_lower(std::string_view s);

// Bytes as a JSON array of numbers 0..255, appended to out.
void append_byte_array(std::string& out, std::string_view bytes);

}  // namespace media_library
