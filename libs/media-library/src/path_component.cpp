/*
 * Refuses values that would not stay a single name when joined to a folder.
 */
#include "media-library/path_component.h"

#include "json/write.h"

namespace media_library {

std::optional<std::string> check_path_component(std::string_view key, std::string_view value) {
  // The explicit length 3 keeps the NUL byte in the searched set.
  bool bad = value.empty() || value == "." || value == ".." ||
             value.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos;
  if (!bad) return std::nullopt;
  std::string shown;
  json::append_string(shown, value);
  return "invalid " + std::string(key) + " " + shown + ": it must be a single path component";
}

}  // namespace media_library
