/*
 * Finds reasons an export would fail before time is spent on rendering. check_export_inputs, which
 * the road calls before it reports the start, looks at the output path, then the sound file, then
 * the media of the chosen scene, and returns the first problem. The helpers follow one convention:
 * an empty optional means no problem was found. Files can still change afterwards, so the later
 * steps keep their own error handling.
 */
#include "export-pipeline/export_preflight.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "base/os_error.h"
#include "base/regular_file.h"
#include "base/text.h"
#include "export-pipeline/encoder_process.h"
#include "process/process.h"

namespace fs = std::filesystem;

namespace export_pipeline {

namespace {
// Messages carry just the last path component, made valid UTF-8 because a file name may hold any
// bytes.
std::string name_of(const fs::path& p) { return base::utf8_lossy(p.filename().string()); }

// A file the road will open for reading: it must be a regular file that opens.
std::optional<std::string> unreadable(const std::string& path) {
  // Opened without waiting: the command runs on the window's thread, and a named pipe with no
  // writer would hold it for ever.
  int error = 0;
  const int fd = base::open_regular_file(path, error);
  // A failure that leaves error at 0 means the path is something other than a regular file; any
  // other value is an errno to put into words.
  if (fd < 0) return error == 0 ? std::string("not a file") : process::os_error_text(error);
  ::close(fd);
  return std::nullopt;
}

std::optional<ExportError> check_output(const std::string& output_path) {
  if (output_path.empty()) return ExportError::io("no output file chosen");
  const fs::path out(output_path);
  const std::string name = name_of(out);
  struct stat st;
  // A failing stat is no problem here, as the output file usually does not exist yet. stat follows
  // links, so a link to a folder counts as a folder.
  if (::stat(out.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    return ExportError::io(name + " is a folder; choose a file name inside it");
  // Catches what the folder test lets through: "missing/" does not exist, and its file name is
  // empty.
  if (name.empty() || name == "." || name == "..")
    return ExportError::io("the output path has no file name");
  // A bare "clip.mp4" has no parent path, so the current directory is checked.
  const fs::path folder = out.parent_path().empty() ? fs::path(".") : out.parent_path();
  if (::stat(folder.c_str(), &st) != 0) {
    // Saved at once, because building the message may change errno.
    const int e = errno;
    if (e == ENOENT) return ExportError::io("the output folder " + name_of(folder) + " does not exist");
    return ExportError::io("the output folder " + name_of(folder) + " cannot be read: " + process::os_error_text(e));
  }
  if (!S_ISDIR(st.st_mode)) return ExportError::io(name_of(folder) + " is not a folder");
  // The road creates a partial file beside the output and renames it, so the folder's write and
  // search permissions are what count.
  if (::access(folder.c_str(), W_OK | X_OK) != 0)
    return ExportError::io("cannot write in the output folder " + name_of(folder) + ": " +
                           process::os_error_text(errno));
  return std::nullopt;
}

// Where the renderer finds a media item: the interface's map first, then the project's own
// asset list (the local path of the first entry of the id).
std::optional<std::string> media_path(const ExportRoadInput& in, const project_model::Project& project,
                                      const std::string& id) {
  // An entry in the map wins even when its path is empty; check_track_media then skips the item.
  if (auto it = in.media_paths.find(id); it != in.media_paths.end()) return it->second;
  for (const auto& a : project.mediaAssets)
    if (a.id == id) return a.localPath;
  return std::nullopt;
}

std::optional<ExportError> check_track_media(const ExportRoadInput& in, const project_model::Project& project,
                                             const project_model::Track& track) {
  for (const auto& el : track.elements()) {
    const auto* visual = el.visual();
    if (!visual || !visual->mediaId) continue;
    auto path = media_path(in, project, *visual->mediaId);
    // Remote sources and items without a file are the renderer's to resolve.
    if (!path || path->empty() || path->find("://") != std::string::npos) continue;
    if (auto why = unreadable(*path))
      return ExportError::io("media file cannot be read: " + name_of(*path) + " (" + *why + ")");
  }
  return std::nullopt;
}
}  // namespace

json::Result<std::string> absolute_output_path(const std::string& path) {
  // Passed through unchanged, so that check_output can report it as no file chosen.
  if (path.empty()) return path;
  // System calls take C strings and would stop at the NUL, naming a different file.
  if (path.find('\0') != std::string::npos) return json::Error{"the output path holds a NUL character"};
  std::error_code ec;
  fs::path abs = fs::absolute(path, ec);
  if (ec) return json::Error{"the output path cannot be made absolute: " + base::os_error_text(ec)};
  // Tidied as text alone, without asking the file system: from /home, "a/../clip.mp4" becomes
  // "/home/clip.mp4".
  return abs.lexically_normal().string();
}

std::optional<std::string> export_size_problem(const ExportConfig& c) {
  if (c.width > 0 && c.height > 0) return std::nullopt;
  return "resolution " + std::to_string(c.width) + "\u00d7" + std::to_string(c.height) + " has no pixels";
}

std::optional<ExportError> check_export_inputs(const ExportRoadInput& in, const project_model::Project& project) {
  if (auto e = check_output(in.output_path)) return e;
  // The next line dereferences audioWavPath, so muxes_audio must be true only when that path is
  // set.
  if (muxes_audio(in.config)) {
    if (unreadable(*in.config.audioWavPath)) return ExportError::audio_file_not_found(name_of(*in.config.audioWavPath));
  }
  for (const auto& scene : project.scenes) {
    if (scene.id != in.scene_id) continue;
    const auto& t = scene.tracks;
    if (auto e = check_track_media(in, project, t.main)) return e;
    for (const auto* group : {&t.overlay, &t.audio})
      for (const auto& track : *group)
        if (auto e = check_track_media(in, project, track)) return e;
    // These two groups may be absent, hence the test and the second dereference. Going by pointer
    // avoids copying the tracks.
    for (const auto* group : {&t.graphic, &t.effect})
      if (*group)
        for (const auto& track : **group)
          if (auto e = check_track_media(in, project, track)) return e;
  }
  return std::nullopt;
}

}  // namespace export_pipeline
