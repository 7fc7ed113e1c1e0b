#pragma once
// Media from a web address brought into the project's media (a stock item the assistant chose):
// downloaded into the project's media folder and recorded there, with progress and a cancel.

#include <optional>
#include <string>

#include "desktop/dispatcher.h"
#include "jsonio/jsonio.h"

namespace desktop {

struct DownloadProjectMediaArgs {
  std::string projectId;
  std::string url;
  std::optional<std::string> name;   // the name the media list shows; the address's file name else
  std::optional<std::string> jobId;  // chosen by the caller so that its Cancel can name the job
};
DownloadProjectMediaArgs read_download_project_media_args(jsonio::Node n, jsonio::Ctx c);

// The entry's type for a downloaded file: "image" for a picture's extension, else "video" when
// it has a picture to probe; none otherwise.
std::optional<std::string> downloaded_media_type(const std::string& extension, bool has_picture);

// {"assetId","path","jobId","entry"}: the new asset, recorded in the project's media index.
// "download:progress" {jobId, progress} while it downloads; "cancelled" when cancelled.
Answer download_project_media_command(CommandContext& c);
// true when the job was running and is now told to stop, false for an unknown id.
Answer cancel_project_media_download_command(CommandContext& c);

}  // namespace desktop
