/*
 * Brings a sound file from disk into a project's media folder and records it there as an audio
 * asset. The source is checked first (a regular file, readable by the probe, holding sound), so a
 * refused one is answered before the folder is made or a byte is copied. The copy is then named
 * after a fresh asset id, and the finished entry goes to recorded_project_media, whose answer
 * becomes the command's. Recording comes after copying, so a failed copy leaves no entry behind.
 */
#include "commands/media_import_commands.h"
#include "commands/media_download_commands.h"

#include <filesystem>

#include "audio-mix/mix_render.h"
#include "desktop/args.h"
#include "desktop/dirs.h"
#include "durable-files/file_ops.h"
#include "json/fields.h"
#include "base/text.h"
#include "video-decode/probe.h"
#include "media-library/media_storage.h"

namespace desktop {
namespace fs = std::filesystem;
namespace ml = media_library;
using json::Ctx;
using json::Node;
using P = json::Presence;
using namespace json::fields;

namespace {
using ImportArgs = ImportProjectMediaFileArgs;
constexpr json::Field<ImportArgs> kImportFields[] = {
    {"projectId", P::Required, S<&ImportArgs::projectId>},
    {"path", P::Required, S<&ImportArgs::path>},
    {"name", P::Optional, S<&ImportArgs::name>},
};
constexpr json::Record<ImportArgs> kImportRecord{"ImportProjectMediaFileArgs", kImportFields};

// Compares the extension without its dot and in exact case: "wav" gives "audio/wav", while "WAV"
// or an unlisted one gives the empty string, which the caller takes as no MIME type to set.
const char* sound_mime_of(const std::string& ext) {
  static constexpr struct {
    const char* ext;
    const char* mime;
  } kTypes[] = {{"wav", "audio/wav"}, {"mp3", "audio/mpeg"}, {"flac", "audio/flac"},
                {"ogg", "audio/ogg"}, {"m4a", "audio/mp4"},  {"opus", "audio/opus"}};
  for (const auto& t : kTypes)
    if (ext == t.ext) return t.mime;
  return "";
}
}  // namespace

ImportProjectMediaFileArgs read_import_project_media_file_args(Node n, Ctx c) {
  return json::read_record(n, c, kImportRecord);
}

Answer import_project_media_file_command(CommandContext& c) {
  const ImportArgs& a = *record_arg<ImportArgs>(c.args, 0);
  const ml::DataDir data = app_data_dir(c.app->env);
  if (!video_decode::is_regular_file(a.path)) return Answer::error("no such file: " + a.path);
  auto facts = audio_mix::probe_media_facts(a.path);
  if (!facts) return Answer::error(facts.error());
  if (!facts->has_audio) return Answer::error(base::utf8_lossy(fs::path(a.path).filename().string()) + " holds no sound");
  auto dir = ml::project_media_dir(data, a.projectId);
  if (!dir) return Answer::error(dir.error());

  std::string ext = fs::path(a.path).extension().string();
  // extension() keeps the dot, so ".mp3" becomes "mp3", the form sound_mime_of compares. Without
  // an extension the string stays empty and the copy is named by the bare id.
  if (!ext.empty()) ext.erase(0, 1);
  ml::MediaManifestEntry entry;
  entry.id = ml::new_asset_id();
  // The first media of a project makes its folder.
  if (int e = durable::create_dirs(*dir, 0777))
    return Answer::error("cannot copy " + a.path + " into the project's media: " + durable::error_text(e));
  const fs::path named = *dir / (entry.id + (ext.empty() ? "" : "." + ext));
  std::error_code copied;
  // The error_code form reports a failure in `copied` instead of throwing, which leaves room to
  // remove a partial file before answering.
  fs::copy_file(a.path, named, fs::copy_options::none, copied);
  if (copied) {
    // The reason is the copy's: the clean-up's own code would say "Success".
    std::error_code ignored;
    fs::remove(named, ignored);
    return Answer::error("cannot copy " + a.path + " into the project's media: " + copied.message());
  }
  // An empty name counts as none given. The file's own name passes through utf8_lossy because
  // names on disk need not be valid UTF-8.
  entry.name = a.name && !a.name->empty() ? *a.name : base::utf8_lossy(fs::path(a.path).filename().string());
  entry.type = "audio";
  if (const char* mime = sound_mime_of(ext); *mime) entry.mimeType = mime;
  entry.hasAudio = true;
  // A probed duration of 2500000 is stored as 2.5; a missing, zero or negative one leaves the
  // entry's duration unset.
  if (facts->duration && *facts->duration > 0) entry.duration = static_cast<double>(*facts->duration) / 1e6;
  return recorded_project_media(data, a.projectId, std::move(entry), named, "");
}

}  // namespace desktop
