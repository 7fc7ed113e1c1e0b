#pragma once
// The vision-language asset index of a project: projects/{projectId}/vlm-index under the
// application data directory, one folder per analysed asset below its media-type folder, found
// by the assetId of its "manifest.json" (never by its name).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"
#include "media-library/media_storage.h"
#include "media-library/vlm_manifest.h"

namespace desktop {

struct SaveVlmAssetIndexPayload {
  std::string projectId;
  std::string assetId;
  std::string displayName;
  std::string mediaType;
  std::vector<media_library::VlmFrameSaveEntry> frames;
  std::vector<std::string> tags;
  std::optional<std::string> transcript;
};
SaveVlmAssetIndexPayload read_save_vlm_asset_index_payload(json::Node n, json::Ctx c);

struct RenameVlmAssetFolderPayload {
  std::string projectId;
  std::string assetId;
  std::string oldDisplayName;  // not consulted: the folder is found by assetId
  std::string newDisplayName;
  std::string mediaType;
};
RenameVlmAssetFolderPayload read_rename_vlm_asset_folder_payload(json::Node n, json::Ctx c);

using media_library::DataDir;

// {data}/projects/{projectId}/vlm-index; creates nothing.
json::Result<std::filesystem::path> vlm_index_dir(const DataDir& data, std::string_view project_id);

// "{stem}_{id prefix}" by the folder-name rule.
std::string vlm_folder_name(std::string_view display_name, std::string_view asset_id);

// "video", "audio", "image" or "other".
std::string vlm_media_type_folder(std::string_view media_type);

// The folder whose manifest names asset_id, none, or the first failure's text. A manifest that
// does not read answers its text once and is kept aside as "manifest.json.unreadable-{secs}",
// so the next search passes over that folder.
json::Result<std::optional<std::filesystem::path>> find_vlm_asset_folder(const std::filesystem::path& index_dir,
                                                                          std::string_view asset_id);

// Removes whatever is at path (a link itself, not its target). None, or the failure's text.
std::optional<std::string> remove_vlm_folder(const std::filesystem::path& path);

// The three command bodies: the folder's path as text; the folder's path or "" when the asset
// has none; nothing.
json::Result<std::string> save_vlm_asset_index(const DataDir& data, const SaveVlmAssetIndexPayload& p);
json::Result<std::string> rename_vlm_asset_folder(const DataDir& data, const RenameVlmAssetFolderPayload& p);
std::optional<std::string> remove_vlm_asset_index(const DataDir& data, std::string_view project_id,
                                                  std::string_view asset_id);

}  // namespace desktop
