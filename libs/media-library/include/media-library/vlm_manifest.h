#pragma once
// The "manifest.json" of one analysed asset folder of the vision-language asset index, and
// the frame records the interface sends.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"

namespace media_library {

struct VlmFrameEntry {
  std::string file;
  std::string time;
  std::string description;
};

struct VlmFrameSaveEntry {
  std::string time;
  std::string description;
  std::string jpegBase64;
};

struct VlmAssetManifest {
  std::string assetId;
  std::string displayName;
  std::string mediaType;
  std::string folderName;
  std::vector<VlmFrameEntry> frames;
  std::vector<std::string> tags;
  std::optional<std::string> transcript;
  std::uint64_t analyzedAt = 0;
};

VlmFrameSaveEntry read_vlm_frame_save_entry(json::Node n, json::Ctx c);
std::vector<VlmFrameSaveEntry> read_vlm_frames(json::Node n, json::Ctx c);
VlmAssetManifest read_vlm_asset_manifest(json::Node n, json::Ctx c);

// A manifest file's text; failures carry " at line {} column {}".
json::Result<VlmAssetManifest> parse_vlm_asset_manifest(std::string_view text);
// The pretty form: no `transcript` key when none, no final newline.
std::string vlm_asset_manifest_text(const VlmAssetManifest& m);

}  // namespace media_library
