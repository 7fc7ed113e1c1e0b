#pragma once
// Path checks shared by the media folder and the temporary media folder, and paths as text.

#include <limits.h>
#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>

#include "base/text.h"

namespace media_library::detail {

// The canonical form (links, "." and ".." resolved); none with *err set when it fails.
inline std::optional<std::filesystem::path> real_path(const std::filesystem::path& p, int* err = nullptr) {
  char buf[PATH_MAX];
  if (::realpath(p.c_str(), buf) == nullptr) {
    if (err) *err = errno;
    return std::nullopt;
  }
  return std::filesystem::path(buf);
}

// Component by component: "projects2" is not inside "projects".
inline bool inside(const std::filesystem::path& child, const std::filesystem::path& root) {
  auto c = child.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++c) {
    if (r->empty()) continue;  // a trailing separator
    if (c == child.end() || *c != *r) return false;
  }
  return true;
}

// A path for messages: its bytes, invalid UTF-8 replaced.
inline std::string text_of(const std::filesystem::path& p) { return base::utf8_lossy(p.string()); }

}  // namespace media_library::detail
