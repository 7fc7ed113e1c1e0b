/*
 * Downloads an archive to a ".partial" name and renames it to its final name only after the
 * status, the writes and the length have passed. The head callback judges the reply and opens the
 * file, the sink writes each chunk and reports progress, and the checks after the transfer pick
 * the error to answer. A failed download can leave the partial file behind.
 */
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
  std::uint64_t expected = 0;
  OutFile file;
  std::optional<std::string> fatal;
  auto head = [&](const http::Response& resp) {
    head_seen = true;
    status = resp.status;
    // A refused reply neither opens the file nor calls on_accepted.
    if (status < 200 || status > 299) return false;
    if (how.on_accepted) how.on_accepted();
    // Zero stands for an unknown length: on_chunk is handed it as such, and the length check at
    // the end is skipped.
    expected = content_length(resp.headers).value_or(0);
    if (auto e = file.open(partial.string(), false)) {
      fatal = "Failed to create archive file: " + *e;
      return false;
    }
    return true;
  };
  FileSink sink{file, 0, {}, [&](std::uint64_t written) {
                  if (how.on_chunk) how.on_chunk(written, expected);
                }};
  auto out = client.send(std::move(request), head, [&](std::string_view chunk) { return sink(chunk); });
  if (fatal) return fatal;
  if (!head_seen) return "Connection failed: " + (out.error ? out.error->text() : std::string("no reply"));
  if (status < 200 || status > 299) return how.status_error(status);
  // Closing writes out what is still buffered, so its error has to be known before the rename. A
  // write error met during the transfer is answered first.
  auto close_error = file.close();
  if (sink.error) return sink.error;
  if (!out.ok()) return "Download stream error: " + out.error->text();
  if (close_error) return "Failed to write chunk: " + *close_error;
  if (expected > 0 && sink.written != expected)
    return "Download incomplete: got " + std::to_string(sink.written) + " of " + std::to_string(expected) + " bytes";
  std::error_code ec;
  fs::rename(partial, archive, ec);
  if (ec) return "Failed to finalize download: " + process::os_error_text(ec.value());
  return std::nullopt;
}

}  // namespace model_install
