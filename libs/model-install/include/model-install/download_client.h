#pragma once
// The HTTP client of the model files and the phase report of the set-up screen.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "http-client/http.h"
#include "json/value.h"
#include "model-install/setup.h"

namespace model_install {

inline constexpr const char* kDownloadUserAgent = "Vornelo/1.0 (desktop; ModelDownload)";

// Every request of it: the user agent, 12 hours in all, 60 s to connect, HTTP/1.1 only.
class DownloadClient {
 public:
  http::Request request(std::string url) const;
  http::Outcome send(http::Request r, const std::function<bool(const http::Response&)>& head,
                     const http::BodySink& sink) const {
    return client_.send(std::move(r), head, sink);
  }

 private:
  http::Client client_;
};

// "Failed to build HTTP client: {}" on failure.
json::Result<DownloadClient> build_model_download_client();

// "download:phase" with the name, then "download:progress" with the percent; a failed emit never
// stops the second.
void report_download_phase(const InstallSetup& s, std::string_view phase, std::uint64_t percent);

// The value of a header in raw header lines (name matched without regard to case), trimmed.
std::optional<std::string> header_value(std::string_view headers, std::string_view name);

// The URL without its query string and fragment: what a log line may show of a signed URL.
std::string url_without_query(std::string_view url);

// The base trimmed of every trailing "/".
std::string trim_trailing_slashes(std::string_view base);

// A file that is written through a buffer and reports errors with the system's text.
class OutFile {
 public:
  OutFile() = default;
  ~OutFile();
  OutFile(const OutFile&) = delete;
  OutFile& operator=(const OutFile&) = delete;
  // Answers the system's error text on failure.
  std::optional<std::string> open(const std::string& path, bool append);
  // Buffered; answers the system's error text when a flush failed.
  std::optional<std::string> write(std::string_view bytes);
  std::optional<std::string> flush();
  std::optional<std::string> close();
  bool is_open() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
  std::string buffer_;
};

// The "Content-Length" of raw header lines when it is a decimal number of at most 19 digits.
std::optional<std::uint64_t> content_length(std::string_view headers);

// The body of a download written into its file: counts the bytes written (from where a resumed
// download starts) and keeps the first write error ("Failed to write chunk: …"), which stops the
// transfer. Handed to the client through a reference, so the counts stay here.
struct FileSink {
  OutFile& file;
  std::uint64_t written = 0;
  std::optional<std::string> error;
  std::function<void(std::uint64_t written)> on_written;  // after each chunk
  bool operator()(std::string_view chunk);
};

}  // namespace model_install
