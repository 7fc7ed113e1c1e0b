/*
 * Builds the name a proxy is written under while unfinished, with the writing process's mark
 * inside it, and reads that mark back from such a name.
 */
#include "media-decode/proxy_partial.h"

#include <string>

namespace media_decode {
namespace fs = std::filesystem;

namespace {
constexpr std::string_view kPartialMarker = ".partial.";
}  // namespace

fs::path proxy_partial_path(const fs::path& proxy, const process::ProcessMark& writer) {
  fs::path partial = proxy;
  const std::string ext = proxy.extension().string();  // with its dot
  // The old extension stays last: clip.mp4 written by pid 12 with start 345 becomes
  // clip.12-345.partial.mp4.
  partial.replace_extension(std::to_string(writer.pid) + "-" + std::to_string(writer.start) +
                            std::string(kPartialMarker) + (ext.empty() ? std::string() : ext.substr(1)));
  return partial;
}

bool is_proxy_partial_name(std::string_view name) { return name.find(kPartialMarker) != std::string_view::npos; }

std::optional<process::ProcessMark> proxy_partial_writer(std::string_view name) {
  // The last marker counts, so a stem that itself contains ".partial." still yields the mark added
  // here.
  const std::size_t marker = name.rfind(kPartialMarker);
  if (marker == std::string_view::npos) return std::nullopt;
  const std::string_view before = name.substr(0, marker);
  const std::size_t dot = before.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  std::string mark(before.substr(dot + 1));
  const std::size_t dash = mark.find('-');
  if (dash == std::string::npos) return std::nullopt;
  // Only the first dash changes: "12-345" reaches read_mark as "12 345".
  mark[dash] = ' ';
  return process::read_mark(mark);
}

}  // namespace media_decode
