#pragma once
// A sound file that an audio job wrote (a stem, an isolated voice, a changed voice, a new mix of
// stems) brought into the project's media: copied into the project's media folder and recorded
// there, so the assistant can place it as it places a download.

#include <optional>
#include <string>

#include "desktop/dispatcher.h"
#include "json/json.h"

namespace desktop {

struct ImportProjectMediaFileArgs {
  std::string projectId;
  std::string path;
  std::optional<std::string> name;  // the name the media list shows; the file's name else
};
ImportProjectMediaFileArgs read_import_project_media_file_args(json::Node n, json::Ctx c);

// {"assetId","path","entry"}: the new audio asset, recorded in the project's media index. The
// file must be a regular file that holds sound; it is copied, never moved, so a stems folder
// stays whole for a later mix.
Answer import_project_media_file_command(CommandContext& c);

}  // namespace desktop
