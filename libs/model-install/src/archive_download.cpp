#include "model-install/archive_download.h"

#include <system_error>

#include "model-install/download_client.h"
#include "process/process.h"

namespace model_install {
namespace fs = std::filesystem;

fs::path partial_path(const fs::path& archive) { return fs::path(archive.string() + ".partial"); }

std::string status_text(int status) { return std::to_string(status) + " " + std::string(http::reason_phrase(status)); }

std::optional<std::string> download_archive(const http::Client& client, http::Request request, const fs::path& archive,
                                            const ArchiveDownload& how) {
  const fs::path partial = partial_path(archive);
  int status = 0;
  bool head_seen = false;
  std::uint64_t expected = 0, written = 0;
  OutFile file;
  std::optional<std::string> fatal, write_error;
  auto head = [&](const http::Response& resp) {
    head_seen = true;
    status = resp.status;
    if (status < 200 || status > 299) return false;
    if (how.on_accepted) how.on_accepted();
    if (auto cl = header_value(resp.headers, "Content-Length")) {
      if (!cl->empty() && cl->size() < 20 && cl->find_first_not_of("0123456789") == std::string::npos)
        expected = std::stoull(*cl);
    }
    if (auto e = file.open(partial.string(), false)) {
      fatal = "Failed to create archive file: " + *e;
      return false;
    }
    return true;
  };
  auto sink = [&](std::string_view chunk) {
    if (auto e = file.write(chunk)) {
      write_error = "Failed to write chunk: " + *e;
      return false;
    }
    written += chunk.size();
    if (how.on_chunk) how.on_chunk(written, expected);
    return true;
  };
  auto out = client.send(std::move(request), head, sink);
  if (fatal) return fatal;
  if (!head_seen) return "Connection failed: " + (out.error ? out.error->text() : std::string("no reply"));
  if (status < 200 || status > 299) return how.status_error(status);
  auto close_error = file.close();
  if (write_error) return write_error;
  if (!out.ok()) return "Download stream error: " + out.error->text();
  if (close_error) return "Failed to write chunk: " + *close_error;
  if (expected > 0 && written != expected)
    return "Download incomplete: got " + std::to_string(written) + " of " + std::to_string(expected) + " bytes";
  std::error_code ec;
  fs::rename(partial, archive, ec);
  if (ec) return "Failed to finalize download: " + process::os_error_text(ec.value());
  return std::nullopt;
}

}  // namespace model_install
