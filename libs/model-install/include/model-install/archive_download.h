#pragma once
// A model archive streamed to "{archive}.partial" and renamed to the archive's name only when
// the body ended without error and, when a length was stated, every byte arrived.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "http-client/http.h"

namespace model_install {

struct ArchiveDownload {
  // The error text for a status outside 2xx.
  std::function<std::string(int status)> status_error;
  // After a 2xx reply, before the file is created.
  std::function<void()> on_accepted;
  // After every chunk written: bytes so far and the stated length (0 when none).
  std::function<void(std::uint64_t written, std::uint64_t expected)> on_chunk;
};

// "{}.partial" beside the archive.
std::filesystem::path partial_path(const std::filesystem::path& archive);

// "Connection failed: {}", the caller's status text, "Failed to create archive file: {}",
// "Failed to write chunk: {}", "Download stream error: {}", "Download incomplete: got {} of {}
// bytes" or "Failed to finalize download: {}".
std::optional<std::string> download_archive(const http::Client& client, http::Request request,
                                            const std::filesystem::path& archive, const ArchiveDownload& how);

// "404 Not Found": the code and its reason phrase.
std::string status_text(int status);

}  // namespace model_install
