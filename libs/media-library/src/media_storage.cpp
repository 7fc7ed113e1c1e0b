#include "media-library/media_storage.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unicode/unistr.h>
#include <unicode/locid.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>

#include "base/clock.h"
#include "base/text.h"
#include "durable-files/atomic_write.h"
#include "durable-files/file_lock.h"
#include "durable-files/file_ops.h"
#include "media-library/path_component.h"
#include "paths.h"

namespace media_library {
namespace fs = std::filesystem;
using detail::inside;
using detail::real_path;

namespace {
using detail::text_of;

// One lock per media folder for the whole process, and whether this process has cleaned the
// folder of leftovers of killed writes yet.
struct FolderLock {
  std::mutex mutex;
  bool cleaned = false;
};

// A folder's index changed by one thread of one process at a time: the window, a second start
// and a script each load, change and write it whole, and without this their writes would drop
// each other's entries. The file lock is none for a folder that does not exist (nothing in it to
// write) or where the lock file cannot be made (a read-only folder, which is only read).
struct HeldFolder {
  std::unique_lock<std::mutex> thread_lock;
  std::optional<durable::FileLock> process_lock;
  std::optional<std::string> error;  // why there is no process lock
};

HeldFolder lock_folder(const fs::path& media_dir) {
  static std::mutex registry_mutex;
  static std::map<std::string, std::unique_ptr<FolderLock>> registry;
  FolderLock* lock;
  {
    std::lock_guard<std::mutex> g(registry_mutex);
    auto& slot = registry[media_dir.lexically_normal().string()];
    if (!slot) slot = std::make_unique<FolderLock>();
    lock = slot.get();
  }
  HeldFolder held{std::unique_lock<std::mutex>(lock->mutex), std::nullopt, std::nullopt};
  auto taken = durable::take_file_lock(media_dir / kIndexLockName, durable::LockWait::Wait);
  held.process_lock = std::move(taken.lock);
  held.error = std::move(taken.error);
  // Another process's temporary files are its own until it ends, so cleaning needs no file lock.
  if (!lock->cleaned) {
    lock->cleaned = true;
    durable::remove_stale_temp_files_in(media_dir);
  }
  return held;
}

std::uint64_t millis_of(const struct timespec& t) {
  if (t.tv_sec < 0) return 0;
  return static_cast<std::uint64_t>(t.tv_sec) * 1000u + static_cast<std::uint64_t>(t.tv_nsec) / 1000000u;
}
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (auto& ch : out)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return out;
}

// Lists a folder: calls f(name) for every entry but "." and "..". Answers the failure text.
template <class F>
std::optional<std::string> list_folder(const fs::path& dir, F&& f) {
  DIR* d = ::opendir(dir.c_str());
  if (!d)
    return "Failed to scan project media dir " + text_of(dir) + ": " + durable::error_text(errno);
  std::optional<std::string> err;
  for (;;) {
    errno = 0;
    dirent* e = ::readdir(d);
    if (!e) {
      if (errno != 0) err = "Failed to read media dir entry: " + durable::error_text(errno);
      break;
    }
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    if (auto stop = f(name)) {
      err = std::move(stop);
      break;
    }
  }
  ::closedir(d);
  return err;
}

bool is_dir(const fs::path& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The scan's body; the caller holds the folder's lock. The folder's UUID-named regular files
// that the index does not list (one a killed or failed save renamed into place before its index
// was written) are listed again; links are not followed, so that nothing out of the project is
// listed with its target's size and date. The index is written when that added any, unless
// `may_write` is false.
json::Result<MediaManifest> scan_locked(const fs::path& media_dir, bool may_write = true) {
  auto loaded = load_media_manifest(media_dir);
  if (!loaded) return loaded;
  MediaManifest& m = *loaded;
  // The version read is kept unless the index had no entries, which starts a new one.
  if (m.assets.empty()) m = MediaManifest{};
  if (!is_dir(media_dir)) return loaded;
  // The files entries name under another key; made only when a file's stem is no key.
  std::optional<std::set<std::string>> listed_files;
  auto listed_under_another_key = [&](std::string_view name) {
    if (!listed_files) {
      listed_files.emplace();
      for (const auto& [key, e] : m.assets) listed_files->insert(fs::path(e.localPath).filename().string());
    }
    return listed_files->count(std::string(name)) > 0;
  };
  std::size_t added = 0;
  auto err = list_folder(media_dir, [&](std::string_view name) -> std::optional<std::string> {
    if (name == kIndexFileName || durable::is_temp_file_name(name)) return std::nullopt;
    NameParts parts = split_file_name(name);
    if (!base::valid_utf8(parts.stem) || !is_uuid_shaped(parts.stem)) return std::nullopt;
    if (m.assets.count(std::string(parts.stem)) || listed_under_another_key(name)) return std::nullopt;
    fs::path file = media_dir / std::string(name);
    struct stat st;
    if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    std::string ext = parts.ext && base::valid_utf8(*parts.ext) ? ascii_lower(*parts.ext) : std::string();
    MediaManifestEntry e;
    e.id = std::string(parts.stem);
    e.name = ext.empty() ? e.id : e.id + "." + ext;
    e.type = media_type_for_extension(ext);
    e.size = static_cast<std::uint64_t>(st.st_size);
    e.lastModified = millis_of(st.st_mtim);
    e.localPath = text_of(file);
    std::string key = e.id;
    m.assets.insert_or_assign(std::move(key), std::move(e));
    ++added;
    return std::nullopt;
  });
  if (err) return json::Error{*err};
  if (added > 0 && may_write) {
    if (auto e = save_media_manifest(media_dir, m)) return json::Error{*e};
  }
  return loaded;
}

// A stored file put back as it was before a store that failed: the earlier file of the same
// name when there was one, else nothing, so that no file is left the index does not list.
class StoreUndo {
 public:
  explicit StoreUndo(fs::path file) : file_(std::move(file)) {
    struct stat st;
    if (::lstat(file_.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;  // a link at the name is not kept
    had_file_ = true;
    // A second name for the earlier file costs no space, so it is there even on a full disk.
    fs::path kept = durable::temp_path_beside(file_);
    if (::link(file_.c_str(), kept.c_str()) == 0) kept_ = std::move(kept);
  }
  StoreUndo(const StoreUndo&) = delete;
  StoreUndo& operator=(const StoreUndo&) = delete;
  ~StoreUndo() {
    if (!kept_.empty()) ::unlink(kept_.c_str());
  }
  void undo() {
    if (!kept_.empty()) {
      if (::rename(kept_.c_str(), file_.c_str()) == 0) kept_.clear();
    } else if (!had_file_) {
      ::unlink(file_.c_str());
    }
    // An earlier file that could not be kept stays replaced: its entry then names the new bytes.
  }

 private:
  fs::path file_;
  fs::path kept_;
  bool had_file_ = false;
};

constexpr std::pair<std::string_view, std::string_view> kMimeExtensions[] = {
    {"video/mp4", "mp4"},  {"video/webm", "webm"}, {"video/quicktime", "mov"}, {"audio/mpeg", "mp3"},
    {"audio/mp3", "mp3"},  {"audio/wav", "wav"},   {"audio/x-wav", "wav"},     {"audio/aac", "aac"},
    {"audio/mp4", "m4a"},  {"image/png", "png"},   {"image/jpeg", "jpg"},      {"image/jpg", "jpg"},
    {"image/webp", "webp"},
};
}  // namespace

json::Result<fs::path> data_dir_or_error(const DataDir& data) {
  if (!data) return json::Error{"Failed to resolve app data dir: unknown path"};
  return *data;
}

json::Result<fs::path> project_media_dir(const DataDir& data, std::string_view project_id) {
  if (auto e = check_path_component("projectId", project_id)) return json::Error{*e};
  auto d = data_dir_or_error(data);
  if (!d) return d;
  return *d / "projects" / std::string(project_id) / "media";
}

json::Result<fs::path> resolve_project_media_path(const DataDir& data, std::string_view path) {
  auto d = data_dir_or_error(data);
  if (!d) return d;
  if (has_nul(path)) return json::Error{"Invalid media path " + std::string(path) + ": " + durable::error_text(EINVAL)};
  fs::path root = *d / "projects";
  fs::path root_c = real_path(root).value_or(root);
  int err = 0;
  auto c = real_path(fs::path(std::string(path)), &err);
  if (!c) return json::Error{"Invalid media path " + std::string(path) + ": " + durable::error_text(err)};
  if (!inside(*c, root_c)) return json::Error{"Media path escapes project storage: " + std::string(path)};
  return *c;
}

json::Result<MediaManifest> scan_project_media_dir(const fs::path& media_dir) {
  if (!is_dir(media_dir)) return load_media_manifest(media_dir);
  auto held = lock_folder(media_dir);
  return scan_locked(media_dir, held.process_lock.has_value());
}

json::Result<std::vector<MediaManifestEntry>> list_project_media(const DataDir& data, std::string_view project_id) {
  auto dir = project_media_dir(data, project_id);
  if (!dir) return json::Error{dir.error()};
  auto m = scan_project_media_dir(*dir);
  if (!m) return json::Error{m.error()};
  std::vector<std::pair<std::string, MediaManifestEntry>> keyed;
  keyed.reserve(m->assets.size());
  for (auto& [key, e] : m->assets) keyed.emplace_back(unicode_lower(e.name), std::move(e));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<MediaManifestEntry> out;
  out.reserve(keyed.size());
  for (auto& k : keyed) out.push_back(std::move(k.second));
  return out;
}

json::Result<std::string> store_project_media_file(const DataDir& data, std::string_view project_id,
                                                     std::string_view asset_id, std::string_view file_name,
                                                     std::string_view mime_type, std::string_view bytes,
                                                     std::optional<MediaManifestEntry> metadata) {
  if (auto e = check_path_component("projectId", project_id)) return json::Error{*e};
  if (auto e = check_path_component("assetId", asset_id)) return json::Error{*e};
  auto dir = project_media_dir(data, project_id);
  if (!dir) return json::Error{dir.error()};
  if (int e = durable::create_dirs(*dir, 0777))
    return json::Error{"Failed to create project media dir " + text_of(*dir) + ": " + durable::error_text(e)};
  auto held = lock_folder(*dir);
  if (!held.process_lock) return json::Error{"Failed to lock media index in " + text_of(*dir) + ": " + *held.error};
  auto ext = upload_extension(file_name, mime_type);
  std::string stored = ext && !ext->empty() ? std::string(asset_id) + "." + *ext : std::string(asset_id);
  fs::path file = *dir / stored;
  StoreUndo undo(file);
  // A new file renamed into place: a kill never leaves half an asset, and a link at the name
  // is replaced rather than written through.
  if (int e = durable::write_file_atomic(file, bytes, 0644))
    return json::Error{"Failed to write media file " + text_of(file) + ": " + durable::error_text(e)};
  auto manifest = scan_locked(*dir);
  if (!manifest) {
    undo.undo();
    return json::Error{manifest.error()};
  }
  std::string local = text_of(file);
  MediaManifestEntry entry;
  if (metadata) {
    entry = std::move(*metadata);
  } else {
    entry.name = std::string(file_name);
    entry.type = media_type_for_extension(ext.value_or(""));
    entry.lastModified = base::unix_millis_now();
    if (!mime_type.empty()) entry.mimeType = std::string(mime_type);
  }
  entry.id = std::string(asset_id);
  entry.localPath = local;
  entry.size = bytes.size();
  manifest->assets.insert_or_assign(std::string(asset_id), std::move(entry));
  if (auto e = save_media_manifest(*dir, *manifest)) {
    undo.undo();
    return json::Error{*e};
  }
  return local;
}

json::Result<MediaManifestEntry> record_project_media_file(const DataDir& data, std::string_view project_id,
                                                             MediaManifestEntry entry, const fs::path& file) {
  if (auto e = check_path_component("projectId", project_id)) return json::Error{*e};
  if (auto e = check_path_component("assetId", entry.id)) return json::Error{*e};
  auto dir = project_media_dir(data, project_id);
  if (!dir) return json::Error{dir.error()};
  struct stat st;
  if (file.parent_path().lexically_normal() != dir->lexically_normal() || ::lstat(file.c_str(), &st) != 0 ||
      !S_ISREG(st.st_mode))
    return json::Error{"not a media file of the project: " + text_of(file)};
  auto held = lock_folder(*dir);
  if (!held.process_lock) return json::Error{"Failed to lock media index in " + text_of(*dir) + ": " + *held.error};
  auto manifest = scan_locked(*dir);
  if (!manifest) return json::Error{manifest.error()};
  entry.localPath = text_of(file);
  entry.size = static_cast<std::uint64_t>(st.st_size);
  if (entry.lastModified == 0) entry.lastModified = base::unix_millis_now();
  manifest->assets.insert_or_assign(entry.id, entry);
  if (auto e = save_media_manifest(*dir, *manifest)) return json::Error{*e};
  return entry;
}

std::string new_asset_id() {
  std::random_device rd;
  unsigned char b[16];
  for (int i = 0; i < 16; i += 4) {
    const std::uint32_t r = rd();
    for (int k = 0; k < 4; ++k) b[i + k] = static_cast<unsigned char>(r >> (8 * k));
  }
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kHex[b[i] >> 4];
    out += kHex[b[i] & 15];
  }
  return out;
}

std::optional<std::string> remove_project_media_asset(const DataDir& data, std::string_view project_id,
                                                      std::string_view asset_id) {
  if (auto e = check_path_component("projectId", project_id)) return *e;
  if (auto e = check_path_component("assetId", asset_id)) return *e;
  auto dir = project_media_dir(data, project_id);
  if (!dir) return dir.error();
  if (int e = durable::create_dirs(*dir, 0777))
    return "Failed to create project media dir " + text_of(*dir) + ": " + durable::error_text(e);
  auto held = lock_folder(*dir);
  if (!held.process_lock) return "Failed to lock media index in " + text_of(*dir) + ": " + *held.error;
  auto manifest = load_media_manifest(*dir);
  if (!manifest) return manifest.error();
  auto it = manifest->assets.find(std::string(asset_id));
  if (it != manifest->assets.end()) {
    // Only a file of this project's own folder goes: an index copied with its project names the
    // original's files.
    auto path = resolve_project_media_path(data, it->second.localPath);
    auto own = real_path(*dir);
    if (path && own && inside(*path, *own) && *path != *own) ::unlink(path->c_str());
    manifest->assets.erase(it);
  }
  if (is_dir(*dir)) {
    std::vector<fs::path> doomed;
    auto err = list_folder(*dir, [&](std::string_view name) -> std::optional<std::string> {
      if (split_file_name(name).stem != asset_id) return std::nullopt;
      fs::path file = *dir / std::string(name);
      struct stat st;
      if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) doomed.push_back(std::move(file));
      return std::nullopt;
    });
    if (err) return err;
    for (const auto& f : doomed) ::unlink(f.c_str());
  }
  return save_media_manifest(*dir, *manifest);
}

void append_byte_array(std::string& out, std::string_view bytes) {
  // "255," is the longest item: size the text once.
  std::size_t start = out.size();
  out.resize(start + 2 + bytes.size() * 4);
  char* o = out.data() + start;
  *o++ = '[';
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    unsigned v = static_cast<unsigned char>(bytes[i]);
    if (i) *o++ = ',';
    if (v >= 100) {
      *o++ = static_cast<char>('0' + v / 100);
      *o++ = static_cast<char>('0' + v / 10 % 10);
    } else if (v >= 10) {
      *o++ = static_cast<char>('0' + v / 10);
    }
    *o++ = static_cast<char>('0' + v % 10);
  }
  *o++ = ']';
  out.resize(static_cast<std::size_t>(o - out.data()));
}

json::Result<std::string> read_project_media_file_json(const DataDir& data, std::string_view path) {
  auto resolved = resolve_project_media_path(data, path);
  if (!resolved) return json::Error{resolved.error()};
  struct stat st;
  if (::stat(resolved->c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return json::Error{"Media file not found: " + std::string(path)};
  std::string bytes;
  if (int e = durable::read_file(*resolved, bytes))
    return json::Error{"Failed to read media file " + std::string(path) + ": " + durable::error_text(e)};
  std::string out;
  append_byte_array(out, bytes);
  return out;
}

std::string media_entries_json(const std::vector<MediaManifestEntry>& entries) {
  std::string out;
  out.reserve(entries.size() * 300 + 2);
  json::Writer w(out);
  w.open_array();
  for (const auto& e : entries) write_media_manifest_entry(w, e);
  w.close_array();
  return std::move(w.out());
}

std::string media_type_for_extension(std::string_view ext) {
  static const std::set<std::string_view> video = {"mp4", "mov", "mkv", "avi", "m4v", "webm"};
  static const std::set<std::string_view> audio = {"mp3", "wav", "aac", "m4a", "ogg", "flac"};
  static const std::set<std::string_view> image = {"png", "jpg", "jpeg", "gif", "bmp", "svg", "webp"};
  if (video.count(ext)) return "video";
  if (audio.count(ext)) return "audio";
  if (image.count(ext)) return "image";
  return "other";
}

NameParts split_file_name(std::string_view name) {
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {name, std::nullopt};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

bool is_uuid_shaped(std::string_view s) {
  static constexpr std::size_t kGroups[] = {8, 4, 4, 4, 12};
  std::size_t at = 0;
  for (std::size_t g = 0; g < 5; ++g) {
    if (g) {
      if (at >= s.size() || s[at] != '-') return false;
      ++at;
    }
    for (std::size_t k = 0; k < kGroups[g]; ++k, ++at) {
      if (at >= s.size()) return false;
      char c = s[at];
      bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
      if (!hex) return false;
    }
  }
  return at == s.size();
}

std::string unicode_lower(std::string_view s) {
  bool ascii = std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) return ascii_lower(s);
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::optional<std::string> upload_extension(std::string_view file_name, std::string_view mime_type) {
  auto dot = file_name.rfind('.');
  if (dot != std::string_view::npos) {
    std::string ext = unicode_lower(base::trim_white_space(file_name.substr(dot + 1)));
    bool usable = ext.size() <= 8 && std::all_of(ext.begin(), ext.end(), [](char c) {
                    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
                  });
    if (usable) {
      if (ext.empty()) return std::nullopt;
      return ext;
    }
  }
  std::string mime = unicode_lower(mime_type);
  for (const auto& [m, e] : kMimeExtensions)
    if (mime == m) return std::string(e);
  return std::nullopt;
}

}  // namespace media_library
