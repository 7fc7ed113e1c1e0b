#pragma once
// The interface's assets, compressed into a table at build time, and the two things the web
// view's protocols need of them: an asset by path, and a local file inside the asset scope.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "json/value.h"

namespace desktop {

struct EmbeddedAsset {
  const char* path;  // relative to web/, "/" separated
  const char* mime;
  const unsigned char* data;  // zlib-compressed
  std::size_t size;
  std::size_t raw_size;
};

// The table linked into the program (desktop-web-assets).
std::span<const EmbeddedAsset> web_assets();

struct ServedAsset {
  std::string mime;
  std::string bytes;
};

// The asset of a request path ("/" and "" give "index.html"; a query or fragment is ignored);
// none for a path outside the table, one with "..", or data that does not decompress.
std::optional<ServedAsset> find_asset(std::span<const EmbeddedAsset> table, std::string_view request_path);

// A file the page may load from disk: the canonical form of path (links resolved) lies inside
// the canonical form of root. Answers the canonical path or a refusal text.
json::Result<std::filesystem::path> resolve_in_scope(const std::filesystem::path& path,
                                                       const std::filesystem::path& root);

// %XX decoding of a URL path.
std::string percent_decode(std::string_view s);

}  // namespace desktop
