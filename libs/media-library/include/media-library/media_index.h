#pragma once
// A project's media index "media-index.json": its records, the reader and the writer.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json/json.h"

namespace media_library {

inline constexpr const char* kIndexFileName = "media-index.json";
// Beside the index: held by the process that changes it (see media_storage.h).
inline constexpr const char* kIndexLockName = "media-index.lock";

// One asset of the index; fields in their written order.
struct MediaManifestEntry {
  std::string id;
  std::string name;
  std::string type;
  std::uint64_t size = 0;
  std::uint64_t lastModified = 0;
  std::optional<std::string> mimeType;
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
  std::optional<double> duration;
  std::optional<double> fps;
  std::optional<bool> hasAudio;
  std::optional<bool> ephemeral;
  std::optional<std::string> thumbnailUrl;
  std::optional<std::string> sourceUrl;
  std::string localPath;
  std::optional<std::string> s3Key;
  std::optional<std::int64_t> zephrakAssetId;
  std::optional<std::string> contentHash;
  std::optional<std::string> cloudStatus;
  std::optional<double> uploadProgress;
  std::optional<std::vector<std::string>> searchQuery;
  std::optional<std::string> visualPrompt;
  std::optional<json::Value> editBackup;
};

struct MediaManifest {
  std::uint32_t version = 1;
  std::map<std::string, MediaManifestEntry> assets;
};

// The one reader of an entry (the file's and the `metadata` argument's).
MediaManifestEntry read_media_manifest_entry(json::Node n, json::Ctx c);
// The whole index text, by the Text profile (positions in messages).
json::Result<MediaManifest> parse_media_manifest(std::string_view text);

// An entry as a JSON object: absent fields left out. The index text: pretty, no final newline.
void write_media_manifest_entry(json::Writer& w, const MediaManifestEntry& e);
std::string media_manifest_text(const MediaManifest& m);

// Reads "media-index.json" of the media folder; a missing (or not regular) file gives an empty
// index. Entries whose file lay in this project's media folder at another place (the data folder
// moved) name the file in this folder (moved_media_path.h). An index that does not read as text or as an index is renamed to
// "media-index.json.unreadable-{secs}" beside it (one log line) before the failure is answered,
// so the next call starts afresh; nothing is deleted.
json::Result<MediaManifest> load_media_manifest(const std::filesystem::path& media_dir);

// Creates the folder and writes the index whole, atomically: a reader or a killed writer sees
// the old index or the new one. A link at the index name is replaced, its target untouched.
std::optional<std::string> save_media_manifest(const std::filesystem::path& media_dir, const MediaManifest& m);

}  // namespace media_library
