#pragma once
// Media brought into the project's media for the assistant: from a web address (a stock item it
// chose), downloaded into the project's media folder with progress and a cancel, or a picture or
// sound it generated, kept there from the generation's answer.

#include <filesystem>
#include <optional>
#include <string>

#include "desktop/dispatcher.h"
#include "json/json.h"
#include "media-library/media_storage.h"

namespace desktop {

// A file made in the project's media folder recorded under the entry and answered as the new
// asset, {"assetId","path","jobId"?,"entry"} (the job id when not empty); a file that cannot be
// recorded is removed, so no stray file stays in the folder.
Answer recorded_project_media(const media_library::DataDir& data, const std::string& project_id,
                              media_library::MediaManifestEntry entry, const std::filesystem::path& file,
                              const std::string& job_id);

struct DownloadProjectMediaArgs {
  std::string projectId;
  std::string url;
  std::optional<std::string> name;   // the name the media list shows; the address's file name else
  std::optional<std::string> jobId;  // chosen by the caller so that its Cancel can name the job
};
DownloadProjectMediaArgs read_download_project_media_args(json::Node n, json::Ctx c);

// The entry's type for a downloaded file: "image" for a picture's extension, else "video" when
// it has a picture to probe; none otherwise.
std::optional<std::string> downloaded_media_type(const std::string& extension, bool has_picture);

// {"assetId","path","jobId","entry"}: the new asset, recorded in the project's media index.
// "download:progress" {jobId, progress} while it downloads; "cancelled" when cancelled.
Answer download_project_media_command(CommandContext& c);
// true when the job was running and is now told to stop, false for an unknown id.
Answer cancel_project_media_download_command(CommandContext& c);

struct ImportGeneratedMediaArgs {
  std::string projectId;
  std::string data;         // the media's bytes, base64, as the generation commands answer them
  std::string contentType;  // their MIME type, which names the file's kind and extension
  std::optional<std::string> name;  // the name the media list shows, without the extension
};
ImportGeneratedMediaArgs read_import_generated_media_args(json::Node n, json::Ctx c);

// {"assetId","path","entry"}: the generated media as a new asset of the project, probed for its
// size and length; a sound or video that cannot be read is refused and not kept.
Answer import_generated_media_command(CommandContext& c);

}  // namespace desktop
