/*
 * Keeps the JSON registry that maps source files to their proxies, names proxy files, and picks
 * which of the two to open. Field tables drive the reading, while the writer spells the same keys
 * by hand. Entries are keyed by their source path text, and resolve_proxy_path looks them up with
 * path_text, so an entry is found only if its sourcePath was made the same way. Saved size and
 * modification time then tell whether the proxy still fits its source.
 */
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <system_error>

#include "base/text.h"
#include "durable-files/atomic_write.h"
#include "durable-files/file_ops.h"
#include "json/fields.h"
#include "video-decode/proxy.h"
#include "video-decode/utf8.h"
#include "process/process.h"

namespace video_decode {
namespace fs = std::filesystem;
using json::Ctx;
using base::valid_utf8;
using json::Field;
using json::Node;
using P = json::Presence;
using namespace json::fields;

namespace {
// Indexed by the value of ProxyCodec both when a word is read and when one is written, so the
// order here must follow the enumerators.
constexpr std::array<std::string_view, 2> kCodecs = {"h264", "prores"};

constexpr Field<ProxySpec> kSpecFields[] = {
    {"longEdge", P::Required, U32<&ProxySpec::longEdge>},
    {"codec", P::Required,
     [](ProxySpec& r, Node n, Ctx c) { r.codec = static_cast<ProxyCodec>(json::read_word(n, c, kCodecs)); }},
    {"crf", P::Optional, U32<&ProxySpec::crf>},
};
constexpr json::Record<ProxySpec> kSpec{"ProxySpec", kSpecFields};

using E = ProxyEntry;
// write_proxy_registry repeats these names. A required field added here but not there would make
// the next load refuse the file that was saved.
constexpr Field<E> kEntryFields[] = {
    {"sourcePath", P::Required, S<&E::sourcePath>},
    {"sourceMtimeSecs", P::Required, I64<&E::sourceMtimeSecs>},
    {"sourceSize", P::Required, U64<&E::sourceSize>},
    {"proxyPath", P::Required, S<&E::proxyPath>},
    {"spec", P::Required, [](E& r, Node n, Ctx c) { r.spec = read_proxy_spec(n, c); }},
    {"createdAtSecs", P::Required, U64<&E::createdAtSecs>},
};
constexpr json::Record<E> kEntry{"ProxyEntry", kEntryFields};

ProxyEntry read_entry(Node n, Ctx c) { return json::read_record(n, c, kEntry); }

constexpr Field<ProxyRegistry> kRegistryFields[] = {
    {"version", P::Required, U32<&ProxyRegistry::version>},
    {"enabled", P::Required, B<&ProxyRegistry::enabled>},
    {"entries", P::Required,
     [](ProxyRegistry& r, Node n, Ctx c) {
       auto m = json::read_map(n, c, read_entry);
       r.entries.clear();
       for (auto& [k, v] : m) r.entries.emplace(k, std::move(v));
     }},
};
constexpr json::Record<ProxyRegistry> kRegistry{"ProxyRegistry", kRegistryFields};

void write_spec(json::Writer& w, const ProxySpec& s) {
  w.open_object();
  w.key("longEdge").u64(s.longEdge);
  w.key("codec").str(proxy_codec_text(s.codec));
  w.null_if_none("crf", s.crf, [](json::Writer& wr, std::uint32_t v) { wr.u64(v); });
  w.close_object();
}
}  // namespace

std::string_view proxy_codec_text(ProxyCodec c) { return kCodecs[static_cast<std::size_t>(c)]; }
std::string_view proxy_extension(ProxyCodec c) { return c == ProxyCodec::H264 ? "mp4" : "mov"; }

ProxySpec read_proxy_spec(Node n, Ctx c) { return json::read_record(n, c, kSpec); }
ProxyRegistry read_proxy_registry(Node n, Ctx c) { return json::read_record(n, c, kRegistry); }

std::string write_proxy_registry(const ProxyRegistry& r) {
  std::string out;
  json::Writer w(out, json::Style::Pretty);
  w.open_object();
  w.key("version").u64(r.version);
  w.key("enabled").boolean(r.enabled);
  w.key("entries").open_object();
  // Byte order, so equal registries give equal files.
  std::vector<const std::pair<const std::string, ProxyEntry>*> sorted;
  // Pointers spare a copy of each entry; they hold because the registry is not changed while it is
  // written.
  for (const auto& kv : r.entries) sorted.push_back(&kv);
  std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->first < b->first; });
  for (const auto* kv : sorted) {
    const ProxyEntry& e = kv->second;
    w.key(kv->first).open_object();
    w.key("sourcePath").str(e.sourcePath);
    w.key("sourceMtimeSecs").i64(e.sourceMtimeSecs);
    w.key("sourceSize").u64(e.sourceSize);
    w.key("proxyPath").str(e.proxyPath);
    w.key("spec");
    write_spec(w, e.spec);
    w.key("createdAtSecs").u64(e.createdAtSecs);
    w.close_object();
  }
  w.close_object();
  w.close_object();
  return std::move(w.out());
}

std::string path_text(const fs::path& p) { return utf8_lossy(p.native()); }

// The file name without its last extension: `b.tar.gz` gives `b.tar`. Empty paths, the root and
// names ending in `..` give none.
std::optional<std::string> proxy_stem(const fs::path& p) {
  const std::string& s = p.native();
  if (s.empty()) return std::nullopt;
  // A trailing separator names the component before it, as a path's file name does.
  std::size_t end = s.find_last_not_of('/');
  if (end == std::string::npos) return std::nullopt;  // the root
  // For `/v/clip.mov/` the last byte that is no slash is at 10 and the slash before it at 2, so
  // the component is the 8 bytes from 3, `clip.mov`.
  std::size_t start = s.rfind('/', end);
  start = start == std::string::npos ? 0 : start + 1;
  std::string comp = s.substr(start, end + 1 - start);
  if (comp == "..") return std::nullopt;
  if (comp == ".") {
    // "a/." names "a" itself; a bare "." has no normal name.
    if (start == 0) return std::nullopt;
    // The prefix is shorter each time, so this ends: `a/.` becomes `a/`, which gives `a`.
    return proxy_stem(fs::path(s.substr(0, start)));
  }
  std::size_t dot = comp.rfind('.');
  // A leading dot belongs to the name, so `.clip` stays whole instead of giving an empty stem.
  if (dot == std::string::npos || dot == 0) return comp;
  return comp.substr(0, dot);
}

std::int64_t source_mtime_secs(const fs::path& p) {
  struct stat st{};
  if (::stat(p.c_str(), &st) != 0) return 0;
  // Times before 1970 become 0, the same value as for a file that cannot be read.
  // resolve_proxy_path clamps in the same way, and the two must stay alike for its comparison to
  // work.
  if (st.st_mtim.tv_sec < 0) return 0;
  return static_cast<std::int64_t>(st.st_mtim.tv_sec);
}

// None marks a source that cannot be read, which a size of 0 could not tell from an empty file.
std::optional<std::uint64_t> source_size(const fs::path& p) {
  struct stat st{};
  if (::stat(p.c_str(), &st) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

// Hashes the text of everything that shapes the proxy, such as
// `/v/a.mov|1700000000|le=1280;codec=h264;crf=23`. An edited source or another spec therefore gets
// another name. Changing this layout changes the names computed for all sources.
std::string proxy_cache_key(std::string_view source_text, std::int64_t mtime, const ProxySpec& spec) {
  std::string key(source_text);
  key += '|';
  key += std::to_string(mtime);
  key += "|le=";
  key += std::to_string(spec.longEdge);
  key += ";codec=";
  key += proxy_codec_text(spec.codec);
  key += ";crf=";
  // A spec without a crf shares its key with one that asks for 23.
  key += std::to_string(spec.crf.value_or(23));
  // 64-bit FNV-1a: each byte is mixed in by xor before the multiplication, which wraps modulo
  // 2^64.
  std::uint64_t h = 0xcbf29ce484222325ULL;
  // The bytes must be unsigned: a signed char of 0x80 or more would be sign-extended and alter the
  // upper bits of the hash.
  for (unsigned char b : key) {
    h ^= b;
    h *= 0x100000001b3ULL;
  }
  // Sixteen hex digits, zero-padded, and the terminating null.
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
  return buf;
}

// Gives names like `clip.<16 hex digits>.mp4`. The hash covers the whole source path, which keeps
// apart sources of one name in different folders; the stem is there for people to read.
fs::path proxy_file_path(const fs::path& dir, const fs::path& source, std::int64_t mtime, const ProxySpec& spec) {
  std::string hash = proxy_cache_key(path_text(source), mtime, spec);
  auto stem = proxy_stem(source);
  std::string name = stem && valid_utf8(*stem) ? *stem : std::string("proxy");
  return dir / (name + "." + hash + "." + std::string(proxy_extension(spec.codec)));
}

namespace {
// Keeps an unreadable registry aside, so the user's entries and switch can still be recovered.
void keep_bad_file(const fs::path& path, std::string_view why) {
  int e = 0;
  // An empty path means failure, with the reason in `e`. Either way the outcome is only logged,
  // and the caller goes on with the default registry.
  const fs::path bad = durable::keep_aside(path, ".bad", e);
  if (bad.empty()) {
    std::cerr << "[proxy] " << path_text(path) << " does not read (" << why << ") and could not be kept aside: "
              << std::error_code(e, std::generic_category()).message() << "\n";
  } else {
    std::cerr << "[proxy] " << path_text(path) << " does not read (" << why << "); kept as " << path_text(bad)
              << "\n";
  }
}
}  // namespace

// Always returns a usable registry. A file that cannot be opened or read gives the defaults and
// stays where it is; one whose bytes were read but make no valid registry is first set aside.
ProxyRegistry load_proxy_registry(const fs::path& path) {
  durable::remove_stale_temp_files(path);
  std::ifstream in(path, std::ios::binary);
  if (!in) return default_proxy_registry();
  std::stringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return default_proxy_registry();
  std::string text = ss.str();
  in.close();
  if (!valid_utf8(text)) {
    keep_bad_file(path, "not UTF-8");
    return default_proxy_registry();
  }
  auto r = json::read_text(text, read_proxy_registry);
  if (!r) {
    keep_bad_file(path, r.error());
    return default_proxy_registry();
  }
  return std::move(r).value();
}

std::optional<std::string> save_proxy_registry(const fs::path& path, const ProxyRegistry& r) {
  // A bare file name has no parent, and there is no directory to create for it.
  if (path.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) return "failed to create registry dir: " + process::os_error_text(ec.value());
  }
  std::string text = write_proxy_registry(r);
  if (int err = durable::write_file_atomic(path, text, 0644))
    return "failed to write proxy registry: " + process::os_error_text(err);
  return std::nullopt;
}

void upsert_proxy_entry(ProxyRegistry& r, ProxyEntry e) {
  // Copied before the entry is moved into the map. An entry already stored for this source is
  // replaced.
  std::string key = e.sourcePath;
  r.entries.insert_or_assign(std::move(key), std::move(e));
}

// Falls back to the source at each doubt: proxies switched off, no entry, the proxy file gone or
// not a regular file, or a source that no longer matches.
fs::path resolve_proxy_path(const ProxyRegistry& r, const fs::path& source, bool force_source) {
  if (force_source || !r.enabled) return source;
  auto it = r.entries.find(path_text(source));
  if (it == r.entries.end()) return source;
  const ProxyEntry& e = it->second;
  struct stat st{};
  if (::stat(e.proxyPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return source;
  // A source that reads but has changed since the proxy was made must not show the old picture;
  // one that cannot be read (an unplugged drive) keeps its proxy.
  struct stat src{};
  if (::stat(source.c_str(), &src) == 0) {
    std::int64_t mtime = src.st_mtim.tv_sec < 0 ? 0 : static_cast<std::int64_t>(src.st_mtim.tv_sec);
    // With an entry saved at time 100 and size 5000, a source now at time 101 or size 5001 is
    // opened itself. The stale entry stays in the registry, which is const here.
    if (mtime != e.sourceMtimeSecs || static_cast<std::uint64_t>(src.st_size) != e.sourceSize) return source;
  }
  return fs::path(e.proxyPath);
}

std::string resolve_media_path(const ProxyRegistry& r, const fs::path& source, bool force_source) {
  return path_text(resolve_proxy_path(r, source, force_source));
}

}  // namespace video_decode
