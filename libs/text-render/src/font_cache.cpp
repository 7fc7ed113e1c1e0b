/*
 * Turns a family name into the bytes of a font file and keeps the result in a process-wide map
 * behind a mutex. A miss asks the font database for a face, with the sans-serif family as second
 * choice, then reads the file and stores it.
 */
#include "font_cache.h"

#include <fstream>
#include <map>
#include <mutex>

#include "base/regular_file.h"
#include "text-render/text_render.h"

namespace text_render {
namespace {

std::mutex cache_mutex;
// Callers hold cache_mutex for as long as they use the returned map or an iterator into it.
std::map<std::string, CachedFont>& cache() {
  static std::map<std::string, CachedFont> entries;
  return entries;
}

std::shared_ptr<const std::vector<std::uint8_t>> read_file(const std::string& path) {
  if (!base::regular_file_problem(path).empty()) return nullptr;  // a pipe would never end
  std::ifstream in(path, std::ios::binary);
  if (!in) return nullptr;
  auto bytes = std::make_shared<std::vector<std::uint8_t>>(std::istreambuf_iterator<char>(in),
                                                           std::istreambuf_iterator<char>());
  if (in.bad() || bytes->empty()) return nullptr;
  return bytes;
}

}  // namespace

std::optional<CachedFont> cached_font(const std::string& family) {
  std::string key = family.empty() ? "__sans-serif__" : family;
  {
    std::lock_guard lock(cache_mutex);
    if (auto it = cache().find(key); it != cache().end()) return it->second;
  }
  const FontDatabase& db = font_database();
  std::vector<std::string> families;
  if (!family.empty()) families.push_back(family);
  families.push_back(db.sans_serif_family());
  auto face = db.query(families);
  if (!face) return std::nullopt;
  // Read without the lock: two threads may read one font at once; the later store wins.
  auto bytes = read_file(face->path);
  if (!bytes) return std::nullopt;
  CachedFont font{std::move(bytes), face->index};
  std::lock_guard lock(cache_mutex);
  // The key is the requested family even when the sans-serif face was found, so the next request
  // for that name skips the query and the read. Replacing an entry leaves earlier holders' bytes
  // alive through their shared pointers.
  cache()[key] = font;
  return font;
}

}  // namespace text_render
