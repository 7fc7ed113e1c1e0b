/*
 * Turns a project's media index between JSON text and MediaManifest, and loads it from and saves
 * it to the media folder. Reading goes through the two field tables: the manifest's table hands
 * the members of "assets" to the entry reader, which follows the entry's table. Writing names the
 * keys by hand in the same order. A load gives an empty manifest when there is no index, sets a
 * damaged one aside, and points entries at the folder's present place. Neither load nor save takes
 * the folder's lock, so a caller that changes the index holds it from before the load until after
 * the save.
 */
#include "media-library/media_index.h"

#include <sys/stat.h>

#include <cerrno>
#include <ctime>
#include <iostream>

#include "base/text.h"
#include "paths.h"
#include "durable-files/atomic_write.h"
#include "durable-files/file_ops.h"
#include "json/fields.h"
#include "media-library/moved_media_path.h"

namespace media_library {
namespace fs = std::filesystem;
using json::Ctx;
using json::Field;
using json::Node;
using P = json::Presence;

namespace {
using namespace json::fields;
using M = MediaManifestEntry;
// Required rows fill the plain members and Nullable rows the optional ones. The writer below
// doesn't use this table, so a new field needs a row here and a line there; with the row alone,
// its value would be read and then lost at the next save.
constexpr Field<M> kEntry[] = {
    {"id", P::Required, S<&M::id>},
    {"name", P::Required, S<&M::name>},
    {"type", P::Required, S<&M::type>},
    {"size", P::Required, U64<&M::size>},
    {"lastModified", P::Required, U64<&M::lastModified>},
    {"mimeType", P::Nullable, S<&M::mimeType>},
    {"width", P::Nullable, U32<&M::width>},
    {"height", P::Nullable, U32<&M::height>},
    {"duration", P::Nullable, F64<&M::duration>},
    {"fps", P::Nullable, F64<&M::fps>},
    {"hasAudio", P::Nullable, B<&M::hasAudio>},
    {"ephemeral", P::Nullable, B<&M::ephemeral>},
    {"thumbnailUrl", P::Nullable, S<&M::thumbnailUrl>},
    {"sourceUrl", P::Nullable, S<&M::sourceUrl>},
    {"localPath", P::Required, S<&M::localPath>},
    {"s3Key", P::Nullable, S<&M::s3Key>},
    {"zephrakAssetId", P::Nullable, I64<&M::zephrakAssetId>},
    {"contentHash", P::Nullable, S<&M::contentHash>},
    {"cloudStatus", P::Nullable, S<&M::cloudStatus>},
    {"uploadProgress", P::Nullable, F64<&M::uploadProgress>},
    {"searchQuery", P::Nullable,
     [](M& r, Node n, Ctx c) { r.searchQuery = json::read_list(n, c, json::read_string); }},
    {"visualPrompt", P::Nullable, S<&M::visualPrompt>},
    {"editBackup", P::Nullable, Any<&M::editBackup>},
};
constexpr json::Record<M> kEntryRecord{"MediaManifestEntry", kEntry};

// The version is read but not compared with a known number, and a save writes back the one that
// was read.
constexpr Field<MediaManifest> kManifest[] = {
    {"version", P::Required, U32<&MediaManifest::version>},
    {"assets", P::Required,
     [](MediaManifest& m, Node n, Ctx c) {
       // Text order: a repeated asset key takes the later entry.
       if (n.kind() != json::Kind::Object) json::fail_type(n, c, "a map");
       // The copy is entered once for the whole map and passed by value, so the entries start from
       // the same context and c stays as it was.
       Ctx inner = c;
       json::enter_nested(inner, n);
       n.each_member([&](std::string_view key, Node v, std::size_t) {
         // A repeated key replaces the earlier entry whole, without merging fields. The key isn't
         // compared with the entry's own id.
         m.assets.insert_or_assign(std::string(key), read_media_manifest_entry(v, inner));
       });
     }},
};
constexpr json::Record<MediaManifest> kManifestRecord{"MediaManifest", kManifest};

using detail::text_of;

// Keeps a damaged index where the user can recover it, out of the way of the next call.
void keep_aside(const fs::path& file) {
  int e = 0;
  // An empty path means the rename failed, with the reason in e. The damaged index then keeps its
  // name, and the next load meets it again.
  const fs::path aside = durable::keep_aside(file, ".unreadable", e);
  if (!aside.empty()) {
    std::cerr << "[zephrak] Media index " << text_of(file) << " could not be read; kept it as "
              << text_of(aside) << "\n";
  } else {
    std::cerr << "[zephrak] Media index " << text_of(file) << " could not be read nor kept aside: "
              << durable::error_text(e) << "\n";
  }
}
}  // namespace

MediaManifestEntry read_media_manifest_entry(Node n, Ctx c) { return json::read_record(n, c, kEntryRecord); }

json::Result<MediaManifest> parse_media_manifest(std::string_view text) {
  return json::read_text(text, [](Node n, Ctx c) { return json::read_record(n, c, kManifestRecord); });
}

// An optional that holds an empty value is still written: an empty searchQuery gives [], while
// none gives no key.
void write_media_manifest_entry(json::Writer& w, const MediaManifestEntry& e) {
  auto str = [](json::Writer& w, const std::string& s) { w.str(s); };
  auto u64 = [](json::Writer& w, std::uint64_t v) { w.u64(v); };
  auto f64 = [](json::Writer& w, double v) { w.f64(v); };
  auto b = [](json::Writer& w, bool v) { w.boolean(v); };
  w.open_object();
  w.key("id").str(e.id).key("name").str(e.name).key("type").str(e.type);
  w.key("size").u64(e.size).key("lastModified").u64(e.lastModified);
  w.omit_if_none("mimeType", e.mimeType, str);
  w.omit_if_none("width", e.width, u64);
  w.omit_if_none("height", e.height, u64);
  w.omit_if_none("duration", e.duration, f64);
  w.omit_if_none("fps", e.fps, f64);
  w.omit_if_none("hasAudio", e.hasAudio, b);
  w.omit_if_none("ephemeral", e.ephemeral, b);
  w.omit_if_none("thumbnailUrl", e.thumbnailUrl, str);
  w.omit_if_none("sourceUrl", e.sourceUrl, str);
  w.key("localPath").str(e.localPath);
  w.omit_if_none("s3Key", e.s3Key, str);
  w.omit_if_none("zephrakAssetId", e.zephrakAssetId, [](json::Writer& w, std::int64_t v) { w.i64(v); });
  w.omit_if_none("contentHash", e.contentHash, str);
  w.omit_if_none("cloudStatus", e.cloudStatus, str);
  w.omit_if_none("uploadProgress", e.uploadProgress, f64);
  w.omit_if_none("searchQuery", e.searchQuery, [](json::Writer& w, const std::vector<std::string>& q) {
    w.open_array();
    for (const auto& s : q) w.str(s);
    w.close_array();
  });
  w.omit_if_none("visualPrompt", e.visualPrompt, str);
  w.omit_if_none("editBackup", e.editBackup, [](json::Writer& w, const json::Value& v) { w.value(v); });
  w.close_object();
}

std::string media_manifest_text(const MediaManifest& m) {
  std::string out;
  // A size estimate that saves regrowth: 10 assets reserve 64 + 10 * 512 = 5184 bytes, and longer
  // text still fits by growing.
  out.reserve(64 + m.assets.size() * 512);
  json::Writer w(out, json::Style::Pretty);
  w.open_object().key("version").u64(m.version).key("assets").open_object();
  // The map iterates in key order, so equal manifests give the same text however their assets were
  // added.
  for (const auto& [key, entry] : m.assets) {
    w.key(key);
    write_media_manifest_entry(w, entry);
  }
  w.close_object().close_object();
  return std::move(w.out());
}

// For example, with media_dir "/new/projects/p1/media", a stored "/old/projects/p1/media/a.mp4" is
// answered as "/new/projects/p1/media/a.mp4". The change is made in memory; the load doesn't
// rewrite the index.
json::Result<MediaManifest> load_media_manifest(const fs::path& media_dir) {
  fs::path file = media_dir / kIndexFileName;
  struct stat st;
  // stat follows links, so an index that is a link to a regular file is read through it, while a
  // dangling link or a folder counts as no index.
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return MediaManifest{};
  std::string text;
  // A failed read says nothing about the content, so the index stays in place; setting aside is
  // for text that was read and refused.
  if (int e = durable::read_file(file, text))
    return json::Error{"Failed to read media manifest " + text_of(file) + ": " + durable::error_text(e)};
  auto m = parse_media_manifest(text);
  if (!m) {
    // The text is already in memory, so the UTF-8 check still works after the rename. The messages
    // name the original path.
    keep_aside(file);
    // The parser refuses bad UTF-8 too; such a file counts as unreadable text, not as JSON.
    if (!base::valid_utf8(text))
      return json::Error{"Failed to read media manifest " + text_of(file) + ": stream did not contain valid UTF-8"};
    return json::Error{"Failed to parse media manifest " + text_of(file) + ": " + m.error()};
  }
  // A data folder that moved keeps its indexes: their files are found where the folder is now,
  // and the next save writes that place.
  for (auto& [key, e] : m->assets)
    if (auto moved = moved_media_path(e.localPath, media_dir)) e.localPath = std::move(*moved);
  return m;
}

// None means success. The text is built whole before the write starts, and the folder is made
// first because the index is written inside it.
std::optional<std::string> save_media_manifest(const fs::path& media_dir, const MediaManifest& m) {
  if (int e = durable::create_dirs(media_dir, 0777))
    return "Failed to create project media dir " + text_of(media_dir) + ": " + durable::error_text(e);
  std::string text = media_manifest_text(m);
  fs::path file = media_dir / kIndexFileName;
  if (int e = durable::write_file_atomic(file, text, 0644))
    return "Failed to write media manifest " + text_of(file) + ": " + durable::error_text(e);
  return std::nullopt;
}

}  // namespace media_library
