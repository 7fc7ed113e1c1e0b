/*
 * Finds the files that the program's windows request, from two sources. find_asset looks a request
 * path up in the built-in table and unpacks the match with zlib; resolve_in_scope checks that a
 * path on disk lies below an allowed root.
 */
#include "desktop/assets.h"

#include <zlib.h>

#include <cstdlib>

namespace desktop {
namespace fs = std::filesystem;

// Decodes once, from left to right: "%41" gives "A" and "%2541" gives "%41". A percent sign
// without two hex digits after it is kept as it stands.
std::string percent_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out += static_cast<char>(std::strtol(std::string(s.substr(i + 1, 2)).c_str(), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::optional<ServedAsset> find_asset(std::span<const EmbeddedAsset> table, std::string_view request) {
  // Cut before decoding, so that an encoded "%3F" stays part of the name and does not start a
  // query.
  if (auto q = request.find_first_of("?#"); q != std::string_view::npos) request = request.substr(0, q);
  std::string path = percent_decode(request);
  while (!path.empty() && path.front() == '/') path.erase(0, 1);
  if (path.empty()) path = "index.html";
  if (path.find('\0') != std::string::npos) return std::nullopt;
  // Checks whole parts of the decoded path, so "a/%2e%2e/b" is refused while "a..b" passes.
  for (std::size_t start = 0;;) {
    std::size_t slash = path.find('/', start);
    std::string_view part = std::string_view(path).substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (part == "..") return std::nullopt;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  for (const auto& a : table) {
    if (path != a.path) continue;
    ServedAsset out;
    out.mime = a.mime;
    out.bytes.resize(a.raw_size);
    uLongf len = static_cast<uLongf>(a.raw_size);
    if (a.raw_size > 0) {
      // uncompress takes the room in len and puts the written length there; a shorter result than
      // the table states counts as a failure.
      if (::uncompress(reinterpret_cast<Bytef*>(out.bytes.data()), &len, a.data, static_cast<uLong>(a.size)) != Z_OK ||
          len != a.raw_size)
        return std::nullopt;
    }
    return out;
  }
  return std::nullopt;
}

// canonical follows symbolic links and needs both paths to exist, so the comparison is between
// real locations.
json::Result<fs::path> resolve_in_scope(const fs::path& path, const fs::path& root) {
  std::error_code ec;
  fs::path croot = fs::canonical(root, ec);
  if (ec) return json::Error{"asset scope is not available: " + root.string()};
  fs::path cpath = fs::canonical(path, ec);
  if (ec) return json::Error{"asset not found: " + path.string()};
  auto r = croot.native(), p = cpath.native();
  // Without the closing slash, root "/a/b" would also admit "/a/bc". With it, the root itself is
  // refused, being shorter than "/a/b/".
  if (r.back() != '/') r += '/';
  if (p.compare(0, r.size(), r) != 0) return json::Error{"asset outside the allowed scope: " + path.string()};
  return cpath;
}

}  // namespace desktop
