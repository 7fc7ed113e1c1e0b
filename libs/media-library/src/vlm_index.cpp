/*
 * Keeps the analysis of a project's media assets on disk, one folder per asset below a folder for
 * its media type, with frame images, an optional transcript and a manifest. The asset id in the
 * manifest, not the folder's name, decides whose folder it is, so save, rename and remove first
 * look the asset up by reading manifests. Save and rename then pick a name that no other asset
 * holds, and both write the manifest as their last step. Failures travel up as texts, and no state
 * is kept in memory between calls.
 */
#include "media-library/vlm_index.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <iostream>

#include "base/clock.h"
#include "base/text.h"
#include "durable-files/atomic_write.h"
#include "durable-files/file_ops.h"
#include "json/fields.h"
#include "media-library/base64.h"
#include "media-library/path_component.h"

namespace desktop {
namespace fs = std::filesystem;
namespace ml = media_library;
using json::Ctx;
using json::Field;
using json::Node;
using P = json::Presence;

namespace {
using namespace json::fields;

using SV = SaveVlmAssetIndexPayload;
// Ties each JSON key to the member it fills; the two lists need a reader of their own, where plain
// members use S.
constexpr Field<SV> kSave[] = {
    {"projectId", P::Required, S<&SV::projectId>},
    {"assetId", P::Required, S<&SV::assetId>},
    {"displayName", P::Required, S<&SV::displayName>},
    {"mediaType", P::Required, S<&SV::mediaType>},
    {"frames", P::Required, [](SV& r, Node n, Ctx c) { r.frames = ml::read_vlm_frames(n, c); }},
    {"tags", P::Required, [](SV& r, Node n, Ctx c) { r.tags = json::read_list(n, c, json::read_string); }},
    {"transcript", P::Nullable, S<&SV::transcript>},
};
constexpr json::Record<SV> kSaveRecord{"SaveVlmAssetIndexPayload", kSave};

using RV = RenameVlmAssetFolderPayload;
constexpr Field<RV> kRename[] = {
    {"projectId", P::Required, S<&RV::projectId>},
    {"assetId", P::Required, S<&RV::assetId>},
    {"oldDisplayName", P::Required, S<&RV::oldDisplayName>},
    {"newDisplayName", P::Required, S<&RV::newDisplayName>},
    {"mediaType", P::Required, S<&RV::mediaType>},
};
constexpr json::Record<RV> kRenameRecord{"RenameVlmAssetFolderPayload", kRename};

// A folder without this file is passed over by lookups and counts as free for a save.
constexpr const char* kManifestName = "manifest.json";

std::string text_of(const fs::path& p) { return base::utf8_lossy(p.string()); }
std::string sys(int e) { return durable::error_text(e); }

bool is_name_char(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}
// Byte length of the UTF-8 sequence that starts with b (1 for a stray byte).
std::size_t seq_len(unsigned char b) {
  // Only the lead byte is looked at: 0xC3 gives 2, 0xE2 gives 3, and a continuation byte such as
  // 0xA9 gives 1.
  if (b < 0x80) return 1;
  if ((b & 0xE0) == 0xC0) return 2;
  if ((b & 0xF0) == 0xE0) return 3;
  if ((b & 0xF8) == 0xF0) return 4;
  return 1;
}
// Every character that is not a name character becomes one "-".
std::string map_chars(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    auto b = static_cast<unsigned char>(s[i]);
    // A sequence cut off at the end of the text claims more bytes than are left; the minimum keeps
    // i within s.
    std::size_t n = std::min(seq_len(b), s.size() - i);
    // A multi-byte character gives a single "-", whatever its length: "é1" becomes "-1".
    out += n == 1 && is_name_char(b) ? static_cast<char>(b) : '-';
    i += n;
  }
  return out;
}

// The last component of a slash-separated path, ignoring empty and "." parts; none when it
// has none or ends in "..".
std::optional<std::string_view> last_component(std::string_view s) {
  std::optional<std::string_view> last;
  std::size_t start = 0;
  // After the final part start is size + 1, which ends the loop. "a/b/" passes one last empty part
  // and still answers "b".
  while (start <= s.size()) {
    std::size_t end = s.find('/', start);
    if (end == std::string_view::npos) end = s.size();
    std::string_view part = s.substr(start, end - start);
    if (!part.empty() && part != ".") last = part;
    start = end + 1;
  }
  // Only a final ".." counts: "a/../b" answers "b", while "a/.." answers none.
  if (!last || *last == "..") return std::nullopt;
  return last;
}

// None when the file does not read or does not parse, with the reason in *err. On success *err is
// left as it was; it must not be null.
std::optional<ml::VlmAssetManifest> read_manifest_file(const fs::path& file, std::string* err) {
  std::string text;
  if (int e = durable::read_file(file, text)) {
    *err = sys(e);
    return std::nullopt;
  }
  auto m = ml::parse_vlm_asset_manifest(text);
  if (!m) {
    *err = m.error();
    return std::nullopt;
  }
  return std::move(m).value();
}

// Follows links, unlike exists_no_follow, so a manifest that links to a regular file counts.
bool is_regular(const fs::path& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
// A dangling link counts as existing, since its name is taken even though its target is gone.
bool exists_no_follow(const fs::path& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

// Lists the directories of dir (links not followed), in the system's order. f(path) answers
// true to stop. Answers the failure's text.
template <class F>
std::optional<std::string> each_subdir(const fs::path& dir, F&& f) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return sys(errno);
  std::optional<std::string> err;
  for (;;) {
    // readdir answers null both at the end and on failure; only errno tells them apart, so it is
    // cleared before each call.
    errno = 0;
    dirent* e = ::readdir(d);
    if (!e) {
      if (errno) err = sys(errno);
      break;
    }
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      err = sys(errno);
      break;
    }
    if (!S_ISDIR(st.st_mode)) continue;
    bool stop = false;
    // A text from f ends the listing as a failure, while stop ends it as a success.
    if (auto inner = f(dir / e->d_name, stop)) {
      err = std::move(inner);
      break;
    }
    if (stop) break;
  }
  ::closedir(d);
  return err;
}

std::optional<std::string> write_plain(const fs::path& path, std::string_view bytes) {
  // O_TRUNC empties an earlier file, so that a shorter text leaves no old tail, and O_NOFOLLOW
  // refuses a link at the name.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return sys(errno);
  if (int e = durable::write_all(fd, bytes)) {
    ::close(fd);
    return sys(e);
  }
  if (::close(fd) != 0) return sys(errno);
  return std::nullopt;
}

std::optional<std::string> write_manifest(const fs::path& folder, const ml::VlmAssetManifest& m) {
  durable::remove_stale_temp_files(folder / kManifestName);  // a killed earlier save's leftovers
  // With the atomic write a reader meets the earlier manifest or the new one, not half of one,
  // which would not parse and would fail lookups.
  if (int e = durable::write_file_atomic(folder / kManifestName, ml::vlm_asset_manifest_text(m), 0644)) return sys(e);
  return std::nullopt;
}

// Whether a folder may take this asset's analysis: nothing there, a folder without a manifest
// (a failed save's leftovers), or this asset's own. A folder whose manifest names another asset,
// or does not read, belongs to someone else.
bool free_for(const fs::path& folder, std::string_view asset_id) {
  if (!exists_no_follow(folder)) return true;
  fs::path manifest = folder / kManifestName;
  if (!is_regular(manifest)) return true;
  std::string err;
  auto m = read_manifest_file(manifest, &err);
  return m && m->assetId == asset_id;
}

// The first free name of "{name}", "{name}-2", "{name}-3"... in parent.
std::pair<fs::path, std::string> free_target(const fs::path& parent, const std::string& name,
                                             std::string_view asset_id) {
  // When "clip_ab12cd34" belongs to another asset, "clip_ab12cd34-2" is tried next. The bare name
  // is answered beside the path because the manifest stores it as folderName.
  for (unsigned k = 1;; ++k) {
    std::string candidate = k == 1 ? name : name + "-" + std::to_string(k);
    fs::path p = parent / candidate;
    if (free_for(p, asset_id)) return {p, candidate};
  }
}

// Kept in the order of the payload's frames, so that one index finds both the bytes and the
// frame's time and description.
struct DecodedFrame {
  std::string file;
  std::string bytes;
};
}  // namespace

SaveVlmAssetIndexPayload read_save_vlm_asset_index_payload(Node n, Ctx c) {
  return json::read_record(n, c, kSaveRecord);
}
RenameVlmAssetFolderPayload read_rename_vlm_asset_folder_payload(Node n, Ctx c) {
  return json::read_record(n, c, kRenameRecord);
}

// The id is checked before it is joined, so a value such as ".." is refused. No folder is created
// here.
json::Result<fs::path> vlm_index_dir(const DataDir& data, std::string_view project_id) {
  if (auto e = ml::check_path_component("projectId", project_id)) return json::Error{*e};
  auto d = ml::data_dir_or_error(data);
  if (!d) return d;
  return *d / "projects" / std::string(project_id) / "vlm-index";
}

// "My Clip (1).mp4" with an id starting "3f2a9c71-" gives "My-Clip-1_3f2a9c71": the extension
// goes, other characters become "-", runs of "-" shrink to one and those at the ends are trimmed.
std::string vlm_folder_name(std::string_view display_name, std::string_view asset_id) {
  // The id's first 8 bytes, cut before a character that the 8th byte would split.
  std::size_t cut = 0;
  while (cut < asset_id.size()) {
    std::size_t n = seq_len(static_cast<unsigned char>(asset_id[cut]));
    // After seven single-byte characters a 2-byte one would end at byte 9, so the prefix stops at
    // 7 bytes.
    if (cut + n > 8) break;
    cut += n;
  }
  std::string prefix = map_chars(asset_id.substr(0, cut));
  std::string_view stem = display_name;
  // Without a last component the whole display name is mapped: ".." becomes "--", trims to nothing
  // and ends as "asset".
  if (auto last = last_component(display_name)) {
    auto dot = last->rfind('.');
    // A dot in first place is part of the name: ".clip" is kept whole, while "a.b.mp4" is cut to
    // "a.b".
    stem = dot == std::string_view::npos || dot == 0 ? *last : last->substr(0, dot);
  }
  std::string mapped = map_chars(stem);
  std::string collapsed;
  for (char ch : mapped) {
    if (ch == '-' && !collapsed.empty() && collapsed.back() == '-') continue;
    collapsed += ch;
  }
  std::size_t b = collapsed.find_first_not_of('-');
  std::string trimmed;
  if (b != std::string::npos) trimmed = collapsed.substr(b, collapsed.find_last_not_of('-') - b + 1);
  if (trimmed.empty()) trimmed = "asset";
  // Mapping has left only ASCII, so cutting at 80 bytes splits no character.
  if (trimmed.size() > 80) trimmed.resize(80);
  return trimmed + "_" + prefix;
}

std::string vlm_media_type_folder(std::string_view media_type) {
  // The answer is used as a folder name, so unknown text is folded into "other" instead of
  // reaching the path.
  if (media_type == "video" || media_type == "audio" || media_type == "image") return std::string(media_type);
  return "other";
}

// Searches the folders of all media types, because the asset may have been saved under a type
// other than its present one. A missing index folder means nothing found, not a failure.
json::Result<std::optional<fs::path>> find_vlm_asset_folder(const fs::path& index_dir, std::string_view asset_id) {
  struct stat st;
  if (::stat(index_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::optional<fs::path>{};
  std::optional<fs::path> found;
  auto err = each_subdir(index_dir, [&](const fs::path& type_dir, bool& stop_outer) -> std::optional<std::string> {
    auto inner = each_subdir(type_dir, [&](const fs::path& folder, bool& stop) -> std::optional<std::string> {
      fs::path manifest = folder / kManifestName;
      if (!is_regular(manifest)) return std::nullopt;
      std::string e;
      auto m = read_manifest_file(manifest, &e);
      if (!m) {
        // Reported once, then out of the way: one damaged manifest must not block the project.
        int err = 0;
        const fs::path aside = durable::keep_aside(manifest, ".unreadable", err);
        if (!aside.empty())
          std::cerr << "[zephrak] Asset manifest " << text_of(manifest) << " could not be read (" << e
                    << "); kept it as " << text_of(aside) << "\n";
        // The lookup that meets a damaged manifest still fails, even when it was for another
        // asset.
        return e;
      }
      if (m->assetId == asset_id) {
        found = folder;
        stop = true;
      }
      return std::nullopt;
    });
    // The inner stop ends the walk of one type folder; this ends the walk over the type folders as
    // well.
    if (found) stop_outer = true;
    return inner;
  });
  if (err) return json::Error{*err};
  return found;
}

std::optional<std::string> remove_vlm_folder(const fs::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  // A link is unlinked itself, so that the folder it points at keeps its contents.
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (::unlink(path.c_str()) != 0) return sys(errno);
    return std::nullopt;
  }
  std::error_code ec;
  fs::remove_all(path, ec);
  if (ec) return sys(ec.value());
  return std::nullopt;
}

json::Result<std::string> save_vlm_asset_index(const DataDir& data, const SaveVlmAssetIndexPayload& p) {
  auto index = vlm_index_dir(data, p.projectId);
  if (!index) return json::Error{index.error()};
  // Every frame decodes before anything is removed or written: a refused save keeps the
  // earlier analysis.
  std::vector<DecodedFrame> frames;
  frames.reserve(p.frames.size());
  for (std::size_t i = 0; i < p.frames.size(); ++i) {
    const auto& f = p.frames[i];
    std::string_view b64 = f.jpegBase64;
    // Base64 text holds no comma, so the last one ends a data URL's header:
    // "data:image/jpeg;base64,AAAA" leaves "AAAA".
    if (auto comma = b64.rfind(','); comma != std::string_view::npos) b64 = b64.substr(comma + 1);
    auto bytes = ml::base64_decode(base::trim_white_space(b64));
    if (!bytes) return json::Error{"base64 decode failed: " + bytes.error()};
    std::string time = f.time;
    // The time becomes part of a file name: frame 2 at "00:01:05" is stored as
    // "frame_2_00-01-05.jpg". The manifest keeps the time as given.
    for (auto& ch : time)
      if (ch == ':' || ch == '/') ch = '-';
    // The index in the name keeps two frames of the same time apart.
    frames.push_back({"frame_" + std::to_string(i) + "_" + time + ".jpg", std::move(bytes).value()});
  }
  auto old = find_vlm_asset_folder(*index, p.assetId);
  if (!old) return json::Error{old.error()};
  // Removing the found folder keeps earlier frames from staying beside the new ones, and keeps it
  // from lingering when the name or type has changed.
  if (*old) {
    if (auto e = remove_vlm_folder(**old)) return json::Error{*e};
  }
  auto [target, folder_name] =
      free_target(*index / vlm_media_type_folder(p.mediaType), vlm_folder_name(p.displayName, p.assetId), p.assetId);
  if (int e = durable::create_dirs(target, 0777)) return json::Error{sys(e)};
  ml::VlmAssetManifest m;
  m.assetId = p.assetId;
  m.displayName = p.displayName;
  m.mediaType = p.mediaType;
  m.folderName = folder_name;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    if (auto e = write_plain(target / frames[i].file, frames[i].bytes)) return json::Error{*e};
    m.frames.push_back({frames[i].file, p.frames[i].time, p.frames[i].description});
  }
  if (p.transcript) {
    std::string_view trimmed = base::trim_white_space(*p.transcript);
    // The file gets the trimmed text and is left out when only white space remains, while the
    // manifest keeps the transcript as given.
    if (!trimmed.empty()) {
      if (auto e = write_plain(target / "transcript.txt", trimmed)) return json::Error{*e};
    }
  }
  m.tags = p.tags;
  m.transcript = p.transcript;
  m.analyzedAt = base::unix_millis_now();
  // Written after the frames and transcript because lookups go by it: once this manifest is found,
  // the files it lists have been written.
  if (auto e = write_manifest(target, m)) return json::Error{*e};
  return text_of(target);
}

json::Result<std::string> rename_vlm_asset_folder(const DataDir& data, const RenameVlmAssetFolderPayload& p) {
  auto index = vlm_index_dir(data, p.projectId);
  if (!index) return json::Error{index.error()};
  auto old = find_vlm_asset_folder(*index, p.assetId);
  if (!old) return json::Error{old.error()};
  // An asset without an analysis is no failure; the empty text tells the caller that nothing was
  // renamed.
  if (!*old) return std::string();
  const fs::path& from = **old;
  // Another asset's folder at the new name is never removed: the move takes the next free name.
  auto [to, folder_name] = free_target(*index / vlm_media_type_folder(p.mediaType),
                                       vlm_folder_name(p.newDisplayName, p.assetId), p.assetId);
  // free_target accepts the asset's own folder too, so both paths can be the same. Without this
  // test the removal below would delete the very folder that is to be moved.
  if (to != from) {
    // What stands here is free for this asset, such as a failed save's leftovers. It goes first
    // because rename does not replace a folder that still has files in it.
    if (exists_no_follow(to)) {
      if (auto e = remove_vlm_folder(to)) return json::Error{*e};
    }
    if (::rename(from.c_str(), to.c_str()) != 0) return json::Error{sys(errno)};
  }
  fs::path manifest = to / kManifestName;
  if (is_regular(manifest)) {
    std::string err;
    auto m = read_manifest_file(manifest, &err);
    if (!m) return json::Error{err};
    // Only the two names change; the frames, tags and analyzedAt are written back as read.
    m->displayName = p.newDisplayName;
    m->folderName = folder_name;
    if (auto e = write_manifest(to, *m)) return json::Error{*e};
  }
  return text_of(to);
}

std::optional<std::string> remove_vlm_asset_index(const DataDir& data, std::string_view project_id,
                                                  std::string_view asset_id) {
  auto index = vlm_index_dir(data, project_id);
  if (!index) return index.error();
  auto found = find_vlm_asset_folder(*index, asset_id);
  if (!found) return found.error();
  // Nothing stored for the asset counts as success, unlike a failed lookup, whose text is passed
  // on above.
  if (!*found) return std::nullopt;
  return remove_vlm_folder(**found);
}

}  // namespace desktop
