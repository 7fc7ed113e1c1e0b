#pragma once
// The bodies of the project media library's commands in the command table, and the readers of
// their argument records.

#include <memory>

#include "desktop/dispatcher.h"

namespace desktop {

Answer read_project_media_file_body(CommandContext& c);
Answer load_project_media_index_body(CommandContext& c);
Answer save_project_media_file_body(CommandContext& c);
Answer remove_project_media_asset_body(CommandContext& c);
Answer save_vlm_asset_index_body(CommandContext& c);
Answer rename_vlm_asset_folder_body(CommandContext& c);
Answer remove_vlm_asset_index_body(CommandContext& c);
Answer read_temp_media_body(CommandContext& c);
Answer confirm_delete_project_body(CommandContext& c);
// The native Save-As chooser: the chosen path, null when cancelled; an error without a window.
Answer choose_save_path_body(CommandContext& c);
// Before a typed output path is written: true when nothing is there to lose (no file, or not a
// plain file), else the person's answer to the question whether to replace the file.
Answer confirm_replace_output_body(CommandContext& c);
// The program's version, for the Help entry.
Answer app_version_body(CommandContext& c);

std::shared_ptr<void> read_save_vlm_payload_arg(json::Node n, json::Ctx c);
std::shared_ptr<void> read_rename_vlm_payload_arg(json::Node n, json::Ctx c);
std::shared_ptr<void> read_confirm_delete_payload_arg(json::Node n, json::Ctx c);

}  // namespace desktop
