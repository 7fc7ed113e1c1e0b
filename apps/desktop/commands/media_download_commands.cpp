/*
 * Brings outside media into a project, either by downloading an address or by decoding base64 data
 * from a generation. Both ways put a file in the project's media folder under a fresh asset id,
 * probe it, fill in a manifest entry and finish in recorded_project_media, which records the entry
 * and writes the answer. Downloads also register a job in a registry shared by the process,
 * through which the cancel command reaches the running transfer.
 */
#include "commands/media_download_commands.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <iostream>

#include "audio-ml/job_registry.h"
#include "base/text.h"
#include "durable-files/atomic_write.h"
#include "durable-files/file_ops.h"
#include "media-library/base64.h"
#include "commands/cancellable_job.h"
#include "cloud-services/endpoints.h"
#include "cloud-services/media_download.h"
#include "commands/cancellable_job.h"
#include "desktop/args.h"
#include "desktop/dirs.h"
#include "desktop/runtime.h"
#include "json/fields.h"
#include "video-decode/probe.h"
#include "media-library/media_storage.h"

namespace desktop {
namespace fs = std::filesystem;
namespace ml = media_library;
namespace cs = cloud_services;
using json::Ctx;
using json::Node;
using P = json::Presence;
using namespace json::fields;

namespace {
using DownloadArgs = DownloadProjectMediaArgs;
constexpr json::Field<DownloadArgs> kDownloadFields[] = {
    {"projectId", P::Required, S<&DownloadArgs::projectId>},
    {"url", P::Required, S<&DownloadArgs::url>},
    {"name", P::Optional, S<&DownloadArgs::name>},
    {"jobId", P::Optional, S<&DownloadArgs::jobId>},
};
constexpr json::Record<DownloadArgs> kDownloadRecord{"DownloadProjectMediaArgs", kDownloadFields};

// The static registry is created on first use and lives as long as the process. Download and
// cancel must both go through it, or a job id given to one would be unknown to the other.
audio_ml::JobRegistry& download_jobs() {
  static audio_ml::JobRegistry jobs;
  return jobs;
}


// Expects the extension without its dot. An unknown one, "bmp" included, gives an empty string and
// not null, so the caller can test the first character.
const char* mime_of(const std::string& ext) {
  static constexpr struct {
    const char* ext;
    const char* mime;
  } kTypes[] = {{"mp4", "video/mp4"},   {"m4v", "video/mp4"},   {"webm", "video/webm"}, {"mov", "video/quicktime"},
                {"mkv", "video/x-matroska"}, {"jpg", "image/jpeg"}, {"jpeg", "image/jpeg"}, {"png", "image/png"},
                {"webp", "image/webp"}, {"gif", "image/gif"}};
  for (const auto& t : kTypes)
    if (ext == t.ext) return t.mime;
  return "";
}

// The last segment of the address without its query: what the media list calls the file.
std::string name_from_url(const std::string& url) {
  // The query and fragment are cut first, so a slash inside them cannot be taken for a path
  // separator: "a/clip.mp4?s=x/y" gives "clip.mp4", and "a/b/" leaves nothing and gives
  // "download".
  std::string s = url.substr(0, url.find_first_of("?#"));
  if (auto slash = s.rfind('/'); slash != std::string::npos) s = s.substr(slash + 1);
  return s.empty() ? "download" : base::utf8_lossy(s);
}

using GeneratedArgs = ImportGeneratedMediaArgs;
constexpr json::Field<GeneratedArgs> kGeneratedFields[] = {
    {"projectId", P::Required, S<&GeneratedArgs::projectId>},
    {"data", P::Required, S<&GeneratedArgs::data>},
    {"contentType", P::Required, S<&GeneratedArgs::contentType>},
    {"name", P::Optional, S<&GeneratedArgs::name>},
};
constexpr json::Record<GeneratedArgs> kGeneratedRecord{"ImportGeneratedMediaArgs", kGeneratedFields};

}  // namespace

ImportGeneratedMediaArgs read_import_generated_media_args(Node n, Ctx c) {
  return json::read_record(n, c, kGeneratedRecord);
}

Answer import_generated_media_command(CommandContext& c) {
  const GeneratedArgs& a = *record_arg<GeneratedArgs>(c.args, 0);
  auto ext = ml::upload_extension("", a.contentType);
  const std::string type = ext ? ml::media_type_for_extension(*ext) : "other";
  // Covers both an unknown content type and a known one of no media kind. Past this line ext holds
  // a value, which the later dereferences rely on.
  if (type == "other") return Answer::error("generated media of type " + a.contentType + " has no place in the project's media");
  auto bytes = media_library::base64_decode(a.data);
  if (!bytes) return Answer::error("the generated media is not base64: " + bytes.error());
  // All checks of the data come before the folder is created, so refused input leaves nothing on
  // the disk.
  if (bytes->empty()) return Answer::error("the generated media is empty");
  const ml::DataDir data = app_data_dir(c.app->env);
  auto dir = ml::project_media_dir(data, a.projectId);
  if (!dir) return Answer::error(dir.error());
  if (int err = durable::create_dirs(*dir, 0700)) return Answer::error(durable::error_text(err));

  ml::MediaManifestEntry entry;
  entry.id = ml::new_asset_id();
  const fs::path file = *dir / (entry.id + "." + *ext);
  if (int err = durable::write_file_atomic(file, *bytes, 0600)) return Answer::error(durable::error_text(err));
  // The extension is added to a given name as well: with extension "png", "Sunset" becomes
  // "Sunset.png", and a missing or empty name becomes "Generated image.png".
  entry.name = (a.name && !a.name->empty() ? *a.name : "Generated " + type) + "." + *ext;
  entry.type = type;
  entry.mimeType = a.contentType;
  if (type != "audio") {
    // A failed probe is tolerated here and only leaves the size unset. An image is therefore kept
    // without its dimensions, while a video still has to pass the length check below.
    if (auto info = video_decode::probe_media(file.string())) {
      entry.width = info->width;
      entry.height = info->height;
      if (info->fps > 0 && type == "video") entry.fps = info->fps;
    }
  }
  if (type != "image") {
    // A sound or a video is placed for its length, which only a readable file gives.
    auto length = video_decode::probe_duration(file.string());
    if (!length) {
      std::error_code ec;
      // The file is already in the media folder but not yet recorded, so it has to be removed
      // before leaving. The separate error code keeps a failed removal from throwing and hiding
      // the real reason.
      fs::remove(file, ec);
      return Answer::error("the generated " + type + " cannot be read: " + length.error());
    }
    entry.duration = *length;
  }
  // The empty job id leaves "jobId" out of the answer, as no job exists for an import.
  return recorded_project_media(data, a.projectId, std::move(entry), file, "");
}

Answer recorded_project_media(const ml::DataDir& data, const std::string& project_id, ml::MediaManifestEntry entry,
                              const fs::path& file, const std::string& job_id) {
  // The entry is moved away here, so everything below reads the recorded copy, including the
  // localPath that the answer gives as "path".
  auto kept = ml::record_project_media_file(data, project_id, std::move(entry), file);
  if (!kept) {
    std::error_code ec;
    fs::remove(file, ec);
    return Answer::error(kept.error());
  }
  std::string text;
  json::Writer w(text);
  w.open_object().key("assetId").str(kept->id).key("path").str(kept->localPath);
  if (!job_id.empty()) w.key("jobId").str(job_id);
  w.key("entry");
  ml::write_media_manifest_entry(w, *kept);
  w.close_object();
  return Answer::json(std::move(text));
}

DownloadProjectMediaArgs read_download_project_media_args(Node n, Ctx c) { return json::read_record(n, c, kDownloadRecord); }

// The extension is tested first, so a "gif" is an image even when the probe finds a picture
// stream. "mp4" with a picture is a video, and "mp3" without one gives no type.
std::optional<std::string> downloaded_media_type(const std::string& ext, bool has_picture) {
  for (const char* still : {"jpg", "jpeg", "png", "webp", "gif", "bmp"})
    if (ext == still) return std::string("image");
  if (has_picture) return std::string("video");
  return std::nullopt;
}

Answer download_project_media_command(CommandContext& c) {
  const DownloadArgs& a = *record_arg<DownloadArgs>(c.args, 0);
  const ml::DataDir data = app_data_dir(c.app->env);
  auto dir = ml::project_media_dir(data, a.projectId);
  if (!dir) return Answer::error(dir.error());
  std::error_code ec;
  fs::create_directories(*dir, ec);
  // Listing the folder first also makes this process's clean-up of killed writes there happen
  // now, before the download's own partial file exists.
  auto listed = ml::list_project_media(data, a.projectId);
  if (!listed) return Answer::error(listed.error());

  // The job object must stay alive until the function returns, because the cancel pointer taken
  // below points into it.
  auto job = CancellableJob::start(download_jobs(), a.jobId, "download", "download");
  if (!job) return Answer::error(job.error());
  const std::string job_id = (*job)->id();
  const std::atomic<bool>* cancel = &(*job)->cancelled();

  AppHandle app = c.app;
  cs::DownloadLimits limits;
  limits.loopback_ports = cs::loopback_ports(cs::endpoints_with_overrides(
      c.app->env.get(cs::kTestEndpointsVariable), [](const std::string& line) { std::cerr << line << '\n'; }));
  // Starting at -1 lets 0 percent be reported once, while an unknown total, which also gives -1,
  // never sends an event.
  int shown = -1;
  // Returning false is how a cancel reaches the transfer; the flag is looked at each time progress
  // is reported.
  limits.progress = [&](std::uint64_t kept, std::uint64_t total) {
    if (cancel->load()) return false;
    // With 50 of 200 bytes kept, pct is 25 and the event carries 0.25. The cap holds the value at
    // 100 if more arrives than was announced.
    const int pct = total > 0 ? static_cast<int>(std::min<std::uint64_t>(100, kept * 100 / total)) : -1;
    // Only a higher whole percent is sent, so one download emits at most 101 events however often
    // the callback runs.
    if (pct > shown) {
      shown = pct;
      std::string out;
      json::Writer w(out);
      w.open_object().key("jobId").str(job_id).key("progress").f64(pct / 100.0).close_object();
      app->emit("download:progress", std::move(w.out()));
    }
    return true;
  };
  Runtime& runtime = app->runtime ? *app->runtime : Runtime::shared();
  // The callback and this lambda hold references to locals, which works because the result is
  // awaited here before any of them goes away.
  auto got = runtime.run_blocking([&] { return cs::download_media(a.url, *dir, limits); });
  if (!got) return Answer::error(got.error());
  // Two results are nested: the outer one tells whether the blocking task ran, the inner one
  // whether the download succeeded.
  if (!*got) return Answer::error(got->error());
  const fs::path file = **got;
  // For failures while the file still has its download name. After the rename,
  // recorded_project_media takes over the removal, using the new path.
  auto drop = [&](const std::string& why) {
    fs::remove(file, ec);
    return Answer::error(why);
  };
  std::string ext = file.extension().string();
  if (!ext.empty()) ext.erase(0, 1);
  auto info = video_decode::probe_media(file.string());
  // A probe that succeeds but reports no width, as for sound alone, does not count as having a
  // picture.
  auto type = downloaded_media_type(ext, static_cast<bool>(info) && info->width > 0);
  if (!type) return drop("the download from " + name_from_url(a.url) + " is neither a picture nor a video");

  ml::MediaManifestEntry entry;
  entry.id = ml::new_asset_id();
  // The asset's file is named for it, as the project's other media are.
  const fs::path named = *dir / (entry.id + (ext.empty() ? "" : "." + ext));
  fs::rename(file, named, ec);
  // The message is built before drop runs, and this order matters because drop's removal
  // overwrites the same error code.
  if (ec) return drop(ec.message());
  entry.name = a.name && !a.name->empty() ? *a.name : name_from_url(a.url);
  entry.type = *type;
  if (const char* mime = mime_of(ext); *mime) entry.mimeType = mime;
  entry.sourceUrl = a.url;
  if (info) {
    entry.width = info->width;
    entry.height = info->height;
    if (*type == "video") {
      // Zero or negative values from the probe mean nothing usable, so the fields stay unset. An
      // image gets its size only.
      if (info->duration > 0) entry.duration = info->duration;
      if (info->fps > 0) entry.fps = info->fps;
    }
  }
  return recorded_project_media(data, a.projectId, std::move(entry), named, job_id);
}

// Three outcomes: a registry error becomes an error answer, and otherwise the answer tells whether
// the id was found. The download command itself ends later, when its progress callback sees the
// flag.
Answer cancel_project_media_download_command(CommandContext& c) {
  auto found = download_jobs().cancel(arg<std::string>(c.args, 0));
  if (!found) return Answer::error(found.error());
  return Answer::json(*found ? "true" : "false");
}

}  // namespace desktop
