#pragma once
// Repairs of a clip's picture rendered through ffmpeg into a new media file of the project
// (denoise, stabilise, deflicker), with progress events and a cancel.

#include <optional>
#include <string>

#include "desktop/dispatcher.h"
#include "json/json.h"
#include "media-library/media_index.h"

namespace desktop {

// The file of one asset of the project's media, confined to the project's storage: the entry
// with its localPath resolved.
json::Result<media_library::MediaManifestEntry> project_media_entry(const AppHandle& app, const std::string& project_id,
                                                                      const std::string& media_id);

struct RenderRepairedMediaArgs {
  std::string projectId;
  std::string mediaId;     // the asset the clip shows now
  std::string filterKind;  // "denoise", "stabilize" or "deflicker"
  json::Value params = json::Value::object();
  std::optional<std::string> jobId;  // chosen by the caller so that its Cancel can name the job
};
RenderRepairedMediaArgs read_render_repaired_media_args(json::Node n, json::Ctx c);

// {"assetId","path","jobId","entry"}: the new asset, recorded in the project's media index.
// "repair:progress" {jobId, progress} while it renders; "cancelled" when cancelled.
Answer render_repaired_media_command(CommandContext& c);
// true when the job was running and is now told to stop, false for an unknown id.
Answer cancel_repaired_media_command(CommandContext& c);

}  // namespace desktop
