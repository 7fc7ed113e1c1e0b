/*
 * Ties the unfinished file of a proxy to the process writing it, and reads that process back out
 * of a file name. A proxy `a.mp4` is written as `a.<mark>.partial.mp4`, so the real extension
 * stays last.
 */
#include "video-decode/proxy_partial.h"

#include <string>

namespace video_decode {
namespace fs = std::filesystem;

namespace {
constexpr std::string_view kPartialMarker = ".partial.";
}  // namespace

fs::path proxy_partial_path(const fs::path& proxy, const base::ProcessMark& writer) {
  fs::path partial = proxy;
  const std::string ext = proxy.extension().string();  // with its dot
  partial.replace_extension(base::mark_name(writer) + std::string(kPartialMarker) +
                            (ext.empty() ? std::string() : ext.substr(1)));
  return partial;
}

bool is_proxy_partial_name(std::string_view name) { return name.find(kPartialMarker) != std::string_view::npos; }

std::optional<base::ProcessMark> proxy_partial_writer(std::string_view name) {
  // Both searches run from the right, so dots in the stem do no harm: `a.b.<mark>.partial.mp4`
  // gives `<mark>`.
  const std::size_t marker = name.rfind(kPartialMarker);
  if (marker == std::string_view::npos) return std::nullopt;
  const std::string_view before = name.substr(0, marker);
  const std::size_t dot = before.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  return base::read_mark_name(before.substr(dot + 1));
}

}  // namespace video_decode
