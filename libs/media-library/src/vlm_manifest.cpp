/*
 * Reads and writes the JSON text of a VLM asset manifest. Reading is driven by constexpr tables
 * that pair each key with a presence rule and a setter; json::read_record applies a table to one
 * object, and the list fields pass a reader for each element to json::read_list, so frames nest
 * inside the manifest. Writing is spelled out by hand in vlm_asset_manifest_text, so a key added
 * to the manifest table needs a matching line there. Frames to be saved have a record of their
 * own, which carries jpegBase64 where a manifest frame carries file.
 */
#include "media-library/vlm_manifest.h"

namespace media_library {
using json::Ctx;
using json::Field;
using json::Node;
using P = json::Presence;

namespace {
using namespace json::fields;

constexpr Field<VlmFrameEntry> kFrame[] = {
    {"file", P::Required, S<&VlmFrameEntry::file>},
    {"time", P::Required, S<&VlmFrameEntry::time>},
    {"description", P::Required, S<&VlmFrameEntry::description>},
};
constexpr json::Record<VlmFrameEntry> kFrameRecord{"VlmFrameEntry", kFrame};

constexpr Field<VlmFrameSaveEntry> kSaveFrame[] = {
    {"time", P::Required, S<&VlmFrameSaveEntry::time>},
    {"description", P::Required, S<&VlmFrameSaveEntry::description>},
    {"jpegBase64", P::Required, S<&VlmFrameSaveEntry::jpegBase64>},
};
constexpr json::Record<VlmFrameSaveEntry> kSaveFrameRecord{"VlmFrameSaveEntry", kSaveFrame};

VlmFrameEntry read_frame(Node n, Ctx c) { return json::read_record(n, c, kFrameRecord); }

using V = VlmAssetManifest;
constexpr Field<V> kVlmManifest[] = {
    {"assetId", P::Required, S<&V::assetId>},
    {"displayName", P::Required, S<&V::displayName>},
    {"mediaType", P::Required, S<&V::mediaType>},
    {"folderName", P::Required, S<&V::folderName>},
    {"frames", P::Required, [](V& m, Node n, Ctx c) { m.frames = json::read_list(n, c, read_frame); }},
    {"tags", P::Required, [](V& m, Node n, Ctx c) { m.tags = json::read_list(n, c, json::read_string); }},
    {"transcript", P::Nullable, S<&V::transcript>},
    {"analyzedAt", P::Required, U64<&V::analyzedAt>},
};
constexpr json::Record<V> kVlmManifestRecord{"VlmAssetManifest", kVlmManifest};
}  // namespace

VlmFrameSaveEntry read_vlm_frame_save_entry(Node n, Ctx c) { return json::read_record(n, c, kSaveFrameRecord); }
std::vector<VlmFrameSaveEntry> read_vlm_frames(Node n, Ctx c) {
  return json::read_list(n, c, read_vlm_frame_save_entry);
}
VlmAssetManifest read_vlm_asset_manifest(Node n, Ctx c) { return json::read_record(n, c, kVlmManifestRecord); }

json::Result<VlmAssetManifest> parse_vlm_asset_manifest(std::string_view text) {
  return json::read_text(text, read_vlm_asset_manifest);
}

// The order of the calls is the order of keys in the text, and each opened object or array must be
// closed before the next key of its parent.
std::string vlm_asset_manifest_text(const VlmAssetManifest& m) {
  std::string out;
  json::Writer w(out, json::Style::Pretty);
  w.open_object();
  w.key("assetId").str(m.assetId).key("displayName").str(m.displayName).key("mediaType").str(m.mediaType);
  w.key("folderName").str(m.folderName).key("frames").open_array();
  for (const auto& f : m.frames) {
    w.open_object().key("file").str(f.file).key("time").str(f.time).key("description").str(f.description);
    w.close_object();
  }
  w.close_array().key("tags").open_array();
  for (const auto& t : m.tags) w.str(t);
  w.close_array();
  // Without a transcript the key is left out altogether, so reading this text back relies on the
  // Nullable rule in the table.
  w.omit_if_none("transcript", m.transcript, [](json::Writer& w, const std::string& s) { w.str(s); });
  w.key("analyzedAt").u64(m.analyzedAt).close_object();
  return std::move(w.out());
}

}  // namespace media_library
