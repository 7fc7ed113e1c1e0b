/*
 * Derives a content type from a path's text alone: the last suffix is cut off, lower-cased and
 * looked up in a fixed table, with application/octet-stream as the answer whenever that fails.
 */
#pragma once
// MIME types of the interface's assets, by file extension (case-insensitive).

#include <cctype>
#include <string>
#include <string_view>

namespace desktop {

inline std::string mime_type_for(std::string_view path) {
  auto dot = path.rfind('.');
  auto slash = path.rfind('/');
  // A dot before the last slash belongs to a directory: in "v1.2/readme" the dot is at 2 and the
  // slash at 4, so there is no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
    return "application/octet-stream";
  std::string ext;
  // std::tolower is undefined for negative values other than EOF, so a char that may be signed
  // goes through unsigned char first.
  for (char c : path.substr(dot + 1)) ext += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  struct Row {
    const char* ext;
    const char* mime;
  };
  // Keys must be lower case and without the dot, or the lower-cased extension never equals them.
  static constexpr Row kRows[] = {
      {"html", "text/html"},          {"htm", "text/html"},           {"js", "text/javascript"},
      {"mjs", "text/javascript"},     {"css", "text/css"},            {"json", "application/json"},
      {"map", "application/json"},    {"svg", "image/svg+xml"},       {"png", "image/png"},
      {"jpg", "image/jpeg"},          {"jpeg", "image/jpeg"},         {"gif", "image/gif"},
      {"webp", "image/webp"},         {"ico", "image/x-icon"},        {"woff", "font/woff"},
      {"woff2", "font/woff2"},        {"ttf", "font/ttf"},            {"otf", "font/otf"},
      {"wasm", "application/wasm"},   {"mp3", "audio/mpeg"},          {"wav", "audio/wav"},
      {"ogg", "audio/ogg"},           {"mp4", "video/mp4"},           {"webm", "video/webm"},
      {"txt", "text/plain"},
  };
  for (const auto& r : kRows)
    if (ext == r.ext) return r.mime;
  // Also reached by a path ending in a dot, whose empty extension equals no row.
  return "application/octet-stream";
}

}  // namespace desktop
