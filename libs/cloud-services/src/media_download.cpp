/*
 * Streams a URL into a new file in a given folder, writing to a partial file that gets its final
 * name only after the body has passed the length check. download_media gives the HTTP client two
 * callbacks, begin for the reply's head and sink for the pieces of the body, which share the
 * descriptor, the byte count and the stop reason as captured locals. A callback ends the transfer
 * by setting stop and returning false. The functions before it derive the file name from the URL,
 * the reply headers and a clock value.
 */
#include "cloud-services/media_download.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "base/clock.h"
#include "base/os_error.h"
#include "base/text.h"
#include "exchange.h"

namespace cloud_services {
namespace {
namespace fs = std::filesystem;

// The figure is fixed text, while the limit compared is DownloadLimits::max_bytes, so the two have
// to be kept in step.
constexpr const char* kTooLarge = "Download failed: the file is larger than 2 GiB";

bool alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// The value of the first header `name` (any case) among raw header lines.
std::optional<std::string_view> header_value(std::string_view headers, std::string_view name) {
  while (!headers.empty()) {
    std::size_t end = headers.find('\n');
    std::string_view line = headers.substr(0, end);
    headers = end == std::string_view::npos ? std::string_view() : headers.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::size_t colon = line.find(':');
    // Comparing the length first rejects most lines cheaply and keeps name[i] in range in the loop
    // below. A line without a colon gives npos and is skipped too.
    if (colon != name.size()) continue;
    bool same = true;
    // Setting bit 0x20 folds letter case: 'C' (0x43) becomes 'c' (0x63), while '-' (0x2d) has the
    // bit already.
    for (std::size_t i = 0; i < colon && same; ++i)
      same = (line[i] | 0x20) == (name[i] | 0x20);
    if (!same) continue;
    std::string_view v = line.substr(colon + 1);
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
    // The view points into headers and must not outlive that text.
    return v;
  }
  return std::nullopt;
}

// The partial file of one transfer: removed unless it was kept.
struct Partial {
  // Empty means there is nothing to unlink. It is set only once the open has succeeded, so a file
  // that was already there under that name is not removed by a failed attempt.
  fs::path path;
  int fd = -1;
  ~Partial() {
    if (fd >= 0) ::close(fd);
    if (!path.empty()) ::unlink(path.c_str());
  }
};
}  // namespace

// Takes the last path segment without its query and keeps the letters and digits after its last
// dot, in lower case: "/a/Clip.MP4?x=1" gives "mp4". More than four characters, or none, gives "".
// Since nothing but letters and digits survives, the result cannot add a slash or a dot to the
// file name.
std::string extension_from_url(std::string_view url) {
  std::string_view s = url.substr(0, url.find('?'));
  if (std::size_t slash = s.rfind('/'); slash != std::string_view::npos) s = s.substr(slash + 1);
  std::size_t dot = s.rfind('.');
  if (dot == std::string_view::npos) return "";
  std::string ext;
  for (char c : s.substr(dot + 1))
    if (alnum(c)) ext += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return ext.size() >= 1 && ext.size() <= 4 ? ext : "";
}

// The order matters: "png" has to be tested before the general "image/" case, which would call it
// jpg. An empty or unknown type ends up as mp4.
std::string extension_from_content_type(std::string_view ct) {
  if (ct.substr(0, 6) == "video/") return "mp4";
  if (ct.substr(0, 6) == "audio/") return "mp3";
  if (ct.find("png") != std::string_view::npos) return "png";
  if (ct.find("jpeg") != std::string_view::npos || ct.find("jpg") != std::string_view::npos ||
      ct.substr(0, 6) == "image/")
    return "jpg";
  return "mp4";
}

std::string content_type_of(std::string_view headers) {
  auto v = header_value(headers, "content-type");
  if (!v) return "";
  for (unsigned char c : *v)
    if ((c < 32 || c > 126) && c != '\t') return "";
  return std::string(*v);
}

std::string download_file_name(std::uint64_t nanos, std::string_view ext) {
  // Sixteen hex digits hold any 64-bit value, and one more char holds the terminator. A value of
  // 255 with "png" gives "download_ff.png".
  char hex[17];
  std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(nanos));
  return "download_" + std::string(hex) + "." + std::string(ext);
}

json::Result<std::string> download_media(std::string_view url, const fs::path& dir, const DownloadLimits& limits) {
  http::Request r;
  r.url = std::string(url);
  r.max_redirects = 10;
  r.connect_timeout = limits.connect_timeout;
  // No overall timeout is set here, so a large file may take long as long as bytes keep coming;
  // the stall rule is what gives up on a silent connection.
  r.low_speed_bytes = 1;
  r.low_speed_seconds = limits.stall_seconds;
  // The address is judged as connected, so a name that resolves to the machine itself or to
  // the local network, or a redirect there, never reaches a local service.
  r.peer_check = [&limits](const http::PeerAddress& a) {
    if (http::public_address(a)) return true;
    if (a.v6 || a.ip != "127.0.0.1") return false;
    return std::find(limits.loopback_ports.begin(), limits.loopback_ports.end(), a.port) != limits.loopback_ports.end();
  };

  Partial partial;
  fs::path final_path;
  std::optional<std::uint64_t> announced;
  std::uint64_t written = 0;
  std::optional<std::string> stop;  // why the transfer was stopped on our side
  bool begun = false;

  // Decided once the final reply's head is known, before any body byte is kept.
  auto begin = [&](const http::Response& head) {
    begun = true;
    if (head.status < 200 || head.status > 299) {
      stop = "Download failed: HTTP " + detail::status_text(head.status);
      return false;
    }
    if (auto len = header_value(head.headers, "content-length")) {
      std::uint64_t n = 0;
      // Eighteen digits keep n below 10^18, well inside 64 bits. A longer or non-numeric value is
      // no error: n is dropped and the length counts as unknown.
      bool digits = !len->empty() && len->size() <= 18;
      for (char c : *len) {
        if (c < '0' || c > '9') digits = false;
        n = n * 10 + static_cast<unsigned>(c - '0');
      }
      if (digits) announced = n;
    }
    if (announced && *announced > limits.max_bytes) {
      stop = kTooLarge;
      return false;
    }
    std::string ext = extension_from_url(url);
    if (ext.empty()) ext = extension_from_content_type(content_type_of(head.headers));
    final_path = dir / download_file_name(base::unix_nanos_now(), ext);
    fs::path tmp = final_path;
    tmp += ".partial";
    // O_EXCL makes an existing name fail instead of being overwritten, and mode 0600 keeps the
    // file to its owner, also after the rename.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      stop = base::os_error_text(errno);
      return false;
    }
    partial.fd = fd;
    partial.path = tmp;
    return true;
  };
  auto sink = [&](std::string_view piece) {
    // Checked before writing, so the file never grows past max_bytes even when no length was
    // announced. Exactly max_bytes is still accepted.
    if (written + piece.size() > limits.max_bytes) {
      stop = kTooLarge;
      return false;
    }
    while (!piece.empty()) {
      // A write may take part of the piece: if 6 of 10 bytes go out, the loop comes round again
      // with the other 4.
      ssize_t n = ::write(partial.fd, piece.data(), piece.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        stop = base::os_error_text(errno);
        return false;
      }
      piece.remove_prefix(static_cast<std::size_t>(n));
      written += static_cast<std::uint64_t>(n);
    }
    // Called after the piece is written; a total of 0 means the length is unknown.
    if (limits.progress && !limits.progress(written, announced.value_or(0))) {
      stop = kDownloadCancelled;
      return false;
    }
    return true;
  };

  http::Outcome out = http::Client().send(std::move(r), begin, sink);
  // Our own reason comes first, because it says more than the client's error for a transfer that a
  // callback broke off.
  if (stop) return json::Error{*stop};
  if (!out.ok()) {
    std::string text = out.error->text();
    if (out.refused_peer)
      return json::Error{"Download request failed: refused to connect to " + out.refused_peer->ip +
                           ": not a public address"};
    if (!out.headers_received) return json::Error{"Download request failed: " + text};
    if (out.status < 200 || out.status > 299) return json::Error{"Download failed: HTTP " + detail::status_text(out.status)};
    return json::Error{"Failed to read download body: " + text};
  }
  // An empty body never reached the sink: the head is judged now.
  if (!begun && !begin(*out.response)) return json::Error{*stop};
  // Without an announced length there is nothing to compare, and the body's end is taken as the
  // client reports it.
  if (announced && written != *announced)
    return json::Error{"Failed to read download body: the body ended after " + std::to_string(written) + " of " +
                         std::to_string(*announced) + " bytes"};
  int fd = partial.fd;
  // Cleared before the close so that the destructor does not close the same number again. The path
  // stays set until the rename has worked, so a failure in either step still removes the partial
  // file.
  partial.fd = -1;
  if (::close(fd) != 0) return json::Error{base::os_error_text(errno)};
  if (::rename(partial.path.c_str(), final_path.c_str()) != 0) return json::Error{base::os_error_text(errno)};
  partial.path.clear();
  return base::utf8_lossy(final_path.string());
}

}  // namespace cloud_services
