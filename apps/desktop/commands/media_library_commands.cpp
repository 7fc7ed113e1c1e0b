/*
 * Answers the media library, save and confirm dialog, and version commands: each body takes its
 * arguments by position, makes its call and turns the outcome into an Answer. The data folder is
 * derived from the application's environment on each use, so no state is kept here between calls.
 * The readers at the end parse JSON payloads into type-erased records, and the bodies name the
 * type again through record_arg, so a reader and its body must agree on both position and type.
 */
#include "desktop/media_library_commands.h"

#include <filesystem>

#include "base/text.h"

#include "desktop/dirs.h"
#include "desktop/local_commands.h"
#include "desktop/records.h"
#include "desktop/result_writers.h"
#include "media-library/vlm_index.h"
#include "media-library/media_storage.h"

namespace desktop {
namespace ml = media_library;

namespace {
ml::DataDir data_of(const CommandContext& c) { return app_data_dir(c.app->env); }
// The optional holds an error text, so its sense is the reverse of string_or's result: empty means
// success and is answered as JSON null.
Answer null_or(const std::optional<std::string>& err) { return err ? Answer::error(*err) : Answer::json("null"); }
Answer string_or(const json::Result<std::string>& r) {
  return r ? Answer::json(serialize_string_response(*r)) : Answer::error(r.error());
}
}  // namespace

Answer read_project_media_file_body(CommandContext& c) {
  return Answer::from(ml::read_project_media_file_json(data_of(c), arg<std::string>(c.args, 0)));
}

Answer load_project_media_index_body(CommandContext& c) {
  auto list = ml::list_project_media(data_of(c), arg<std::string>(c.args, 0));
  if (!list) return Answer::error(list.error());
  return Answer::json(ml::media_entries_json(*list));
}

Answer save_project_media_file_body(CommandContext& c) {
  const auto& b = arg<std::vector<std::uint8_t>>(c.args, 4);
  // The view borrows the storage of `b`, so the file's bytes are not copied here, and it must not
  // be used after this body returns.
  std::string_view bytes(reinterpret_cast<const char*>(b.data()), b.size());
  std::optional<MediaManifestEntry> metadata;
  // A null record means that no metadata was sent; the store call then gets an empty optional.
  if (auto m = record_arg<MediaManifestEntry>(c.args, 5)) metadata = std::move(*m);
  return string_or(ml::store_project_media_file(data_of(c), arg<std::string>(c.args, 0), arg<std::string>(c.args, 1),
                                                arg<std::string>(c.args, 2), arg<std::string>(c.args, 3), bytes,
                                                std::move(metadata)));
}

Answer remove_project_media_asset_body(CommandContext& c) {
  return null_or(ml::remove_project_media_asset(data_of(c), arg<std::string>(c.args, 0), arg<std::string>(c.args, 1)));
}

Answer save_vlm_asset_index_body(CommandContext& c) {
  // The payload is dereferenced without a test, so argument 0 must have been read as this record
  // type before the body runs. The rename body relies on the same.
  return string_or(save_vlm_asset_index(data_of(c), *record_arg<SaveVlmAssetIndexPayload>(c.args, 0)));
}

Answer rename_vlm_asset_folder_body(CommandContext& c) {
  return string_or(rename_vlm_asset_folder(data_of(c), *record_arg<RenameVlmAssetFolderPayload>(c.args, 0)));
}

Answer remove_vlm_asset_index_body(CommandContext& c) {
  return null_or(remove_vlm_asset_index(data_of(c), arg<std::string>(c.args, 0), arg<std::string>(c.args, 1)));
}

Answer read_temp_media_body(CommandContext& c) {
  return Answer::from(read_temp_media(c.app->env, arg<std::string>(c.args, 0)));
}

Answer confirm_delete_project_body(CommandContext& c) {
  auto p = record_arg<ConfirmDeletePayload>(c.args, 0);
  // Title and body are plain texts, never formats; any way of closing but "Delete" is false.
  bool yes = c.app->dialog.confirm({p->title, p->message, "Delete", "Cancel", true});
  return Answer::json(yes ? "true" : "false");
}

Answer choose_save_path_body(CommandContext& c) {
  // Tested first so that having no window is an error, which keeps null for a chooser closed
  // without a choice.
  if (!c.app->dialog.can_choose_save_path()) return Answer::error("no window to choose a file in");
  // A missing second argument becomes an empty string, while the third stays optional, so the
  // dialog can still tell a missing one from an empty one.
  SaveRequest r{arg<std::string>(c.args, 0), opt_arg<std::string>(c.args, 1).value_or(""),
                opt_arg<std::string>(c.args, 2)};
  auto chosen = c.app->dialog.choose_save_path(r);
  if (!chosen) return Answer::json("null");
  std::string out;
  json::append_string(out, *chosen);
  return Answer::json(std::move(out));
}

Answer confirm_replace_output_body(CommandContext& c) {
  const std::filesystem::path path(arg<std::string>(c.args, 0));
  std::error_code ec;
  // True means go ahead. An empty path, a folder or a file that does not exist needs no question.
  // With the error_code form a failed check returns false instead of throwing, so it is answered
  // the same way.
  if (path.empty() || !std::filesystem::is_regular_file(path, ec)) return Answer::json("true");
  const std::string name = base::utf8_lossy(path.filename().string());
  // Only the nearest folder is named: for /media/clips/a.mp4 the question shows "a.mp4" and
  // "clips". For /a.mp4 the parent is the root, whose filename() is empty, hence the "/" put in
  // its place below.
  const std::string folder = base::utf8_lossy(path.parent_path().filename().string());
  // The chooser's own question, in the same words, for a path typed instead of chosen.
  bool yes = c.app->dialog.confirm({"A file named \u201c" + name + "\u201d already exists. Replace it?",
                                    "It is in \u201c" + (folder.empty() ? std::string("/") : folder) +
                                        "\u201d. Replacing it overwrites what it holds.",
                                    "Replace", "Cancel", true});
  return Answer::json(yes ? "true" : "false");
}

Answer app_version_body(CommandContext&) {
  std::string out;
  json::append_string(out, VORNELO_VERSION);
  return Answer::json(std::move(out));
}

// Returning shared_ptr<void> gives the readers of different payloads one signature; the template
// arguments pair the record type with the function that parses it.
std::shared_ptr<void> read_save_vlm_payload_arg(json::Node n, json::Ctx c) {
  return record_reader<SaveVlmAssetIndexPayload, read_save_vlm_asset_index_payload>(n, c);
}
std::shared_ptr<void> read_rename_vlm_payload_arg(json::Node n, json::Ctx c) {
  return record_reader<RenameVlmAssetFolderPayload, read_rename_vlm_asset_folder_payload>(n, c);
}
std::shared_ptr<void> read_confirm_delete_payload_arg(json::Node n, json::Ctx c) {
  return record_reader<ConfirmDeletePayload, read_confirm_delete_payload>(n, c);
}

}  // namespace desktop
