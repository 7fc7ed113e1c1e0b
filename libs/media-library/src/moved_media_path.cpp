/*
 * Points an absolute path recorded under another location at the same file name in the current
 * media folder, provided both folders have the same project id. It works on the path's text alone
 * and looks at no disk, so the answer may name a file that is not there.
 */
#include "media-library/moved_media_path.h"

#include "base/text.h"

namespace media_library {
namespace fs = std::filesystem;

namespace {
// The project id of "…/projects/{id}/media", or nothing for a folder of another shape.
std::optional<fs::path> media_folder_project(const fs::path& folder) {
  if (folder.filename() != "media") return std::nullopt;
  fs::path project = folder.parent_path();
  if (project.parent_path().filename() != "projects") return std::nullopt;
  fs::path id = project.filename();
  if (id.empty() || id == "." || id == "..") return std::nullopt;
  return id;
}
}  // namespace

std::optional<std::string> moved_media_path(std::string_view stored, const fs::path& media_dir) {
  fs::path file = fs::path(std::string(stored)).lexically_normal();
  if (!file.is_absolute()) return std::nullopt;
  fs::path name = file.filename();
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  fs::path here = media_dir.lexically_normal();
  // A trailing slash leaves an empty last part: "/d/projects/p1/media/" becomes
  // "/d/projects/p1/media", the form the comparisons below need.
  if (!here.has_filename()) here = here.parent_path();
  auto id = media_folder_project(file.parent_path());
  if (!id || file.parent_path() == here || media_folder_project(here) != id) return std::nullopt;
  return base::utf8_lossy((here / name).string());
}

}  // namespace media_library
