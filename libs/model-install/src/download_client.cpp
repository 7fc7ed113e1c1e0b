/*
 * Supplies the parts that downloads share: request settings, phase events, reading of reply
 * headers, URL trimming and a buffered output file. FileSink passes each chunk to OutFile, which
 * gathers up to 1 MiB before writing, and counts the bytes for progress and length checks. The
 * last bytes reach the file only through OutFile::close, so a download must call it and look at
 * its answer before trusting the file.
 */
#include "model-install/download_client.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "json/write.h"
#include "process/process.h"

namespace model_install {

// The limits are 12 hours for the request and one minute for connecting, which leaves room for
// large files on slow lines.
http::Request DownloadClient::request(std::string url) const {
  http::Request r;
  r.url = std::move(url);
  r.user_agent = kDownloadUserAgent;
  r.timeout = std::chrono::seconds(43200);
  r.connect_timeout = std::chrono::seconds(60);
  r.http1_only = true;
  return r;
}

json::Result<DownloadClient> build_model_download_client() {
  // Building the client cannot fail with libcurl (handles are made per request); the text of a
  // failure stays the callers' contract.
  return DownloadClient{};
}

// The phase goes out as a quoted JSON string and the percent as a bare number, in that order.
void report_download_phase(const InstallSetup& s, std::string_view phase, std::uint64_t percent) {
  std::string name;
  json::append_string(name, phase);
  s.send("download:phase", name);
  s.send("download:progress", std::to_string(percent));
}

// Compares names without regard to ASCII case and answers the first match, trimmed:
// "content-length: 42\r" gives "42".
std::optional<std::string> header_value(std::string_view headers, std::string_view name) {
  std::size_t at = 0;
  while (at < headers.size()) {
    std::size_t end = headers.find('\n', at);
    if (end == std::string_view::npos) end = headers.size();
    std::string_view line = headers.substr(at, end - at);
    at = end + 1;
    std::size_t colon = line.find(':');
    // A colon exactly at the name's length rules out most lines cheaply, and also the status line,
    // which has none there. It keeps both indexes below in range too.
    if (colon != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < colon && same; ++i) {
      char a = line[i], b = name[i];
      if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
      if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
      same = a == b;
    }
    if (!same) continue;
    std::string_view v = line.substr(colon + 1);
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\r')) v.remove_suffix(1);
    return std::string(v);
  }
  return std::nullopt;
}

// Cuts at the first '?' or '#', so "/a/b.gguf?x=1" gives "/a/b.gguf". With neither present the
// whole text is kept.
std::string url_without_query(std::string_view url) {
  std::size_t cut = url.find_first_of("?#");
  return std::string(url.substr(0, cut));
}

std::string trim_trailing_slashes(std::string_view base) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  return std::string(base);
}

OutFile::~OutFile() {
  // Closes without flushing: bytes still buffered are dropped unless close() was called before.
  if (fd_ >= 0) ::close(fd_);
}

std::optional<std::string> OutFile::open(const std::string& path, bool append) {
  // Append keeps the bytes a resumed download already has; otherwise the file is emptied.
  // O_CLOEXEC keeps the descriptor from programs started meanwhile.
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
  fd_ = ::open(path.c_str(), flags, 0666);
  if (fd_ < 0) return process::os_error_text(errno);
  buffer_.reserve(1 << 20);
  return std::nullopt;
}

std::optional<std::string> OutFile::write(std::string_view bytes) {
  // What is buffered goes out before a chunk that would not fit, which keeps the bytes in order.
  if (buffer_.size() + bytes.size() > (1u << 20)) {
    if (auto e = flush()) return e;
  }
  if (bytes.size() >= (1u << 20)) {
    // The buffer is empty at this point, as anything in it was flushed above, so assign loses
    // nothing.
    buffer_.assign(bytes);
    return flush();
  }
  buffer_.append(bytes);
  return std::nullopt;
}

std::optional<std::string> OutFile::flush() {
  std::size_t done = 0;
  while (done < buffer_.size()) {
    ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int e = errno;
      // The part already written is cut off, so that the flush in close() does not write it a
      // second time.
      buffer_.erase(0, done);
      return process::os_error_text(e);
    }
    if (n == 0) {
      buffer_.erase(0, done);
      return std::string("failed to write whole buffer");
    }
    // One write may take only part of the data; the loop goes on from there.
    done += static_cast<std::size_t>(n);
  }
  buffer_.clear();
  return std::nullopt;
}

// A second call finds no open file and answers no error.
std::optional<std::string> OutFile::close() {
  if (fd_ < 0) return std::nullopt;
  auto e = flush();
  ::close(fd_);
  fd_ = -1;
  buffer_.clear();
  return e;
}

std::optional<std::uint64_t> content_length(std::string_view headers) {
  auto cl = header_value(headers, "Content-Length");
  // At most 19 digits are accepted. The largest such number is below 2^64, so stoull cannot
  // overflow; signs, spaces and lists are refused as well.
  if (!cl || cl->empty() || cl->size() >= 20 || cl->find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  return std::stoull(*cl);
}

// False tells the transfer to stop, with the reason kept in error. written counts bytes handed to
// the file object, some of which may still be in its buffer.
bool FileSink::operator()(std::string_view chunk) {
  if (auto e = file.write(chunk)) {
    error = "Failed to write chunk: " + *e;
    return false;
  }
  written += chunk.size();
  if (on_written) on_written(written);
  return true;
}

}  // namespace model_install
