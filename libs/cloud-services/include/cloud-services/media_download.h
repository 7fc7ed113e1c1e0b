#pragma once
// One media file from a web address into a private folder. The body streams into a private
// "{name}.partial" that becomes the file only when the whole transfer has arrived, so a failed
// download leaves nothing behind; only http and https are fetched, redirects included.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"

namespace cloud_services {

// 1 to 4 lower-case letters or digits from the address's last segment; empty when none.
std::string extension_from_url(std::string_view url);
// The extension the reply's content type gives ("mp4" when nothing matches).
std::string extension_from_content_type(std::string_view content_type);
// The first Content-Type of raw header lines, when it holds only visible ASCII and tabs; else "".
std::string content_type_of(std::string_view headers);
// "download_{hex nanoseconds}.{ext}"
std::string download_file_name(std::uint64_t nanos_since_epoch, std::string_view ext);

struct DownloadLimits {
  std::uint64_t max_bytes = std::uint64_t{2} << 30;  // 2 GiB
  std::chrono::milliseconds connect_timeout{30'000};
  long stall_seconds = 60;  // fewer than 1 byte/s for this long aborts the transfer
  // Only public addresses are fetched, on the first request and on every redirect, except
  // 127.0.0.1 on these ports (the loopback stand-ins that the test endpoints name).
  std::vector<std::uint16_t> loopback_ports;
  // Told the bytes kept so far and the size the reply announced (0 when it names none) after
  // each piece; answering false stops the transfer with kDownloadCancelled.
  std::function<bool(std::uint64_t kept, std::uint64_t total)> progress;
};

inline constexpr const char* kDownloadCancelled = "cancelled";

// Downloads url into dir (which must exist and be private) and answers the file's path. An
// address that is not public is refused with "Download request failed: refused to connect to
// {ip}: not a public address".
json::Result<std::string> download_media(std::string_view url, const std::filesystem::path& dir,
                                           const DownloadLimits& limits = {});

}  // namespace cloud_services
