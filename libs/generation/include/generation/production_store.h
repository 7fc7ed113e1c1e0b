#pragma once
// The status of the production jobs that the interface runs: one folder per job under
// "production" beside the settings file, holding status.json. The back end only records what the
// interface reports; it does none of the production work.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "json/json.h"

namespace generation {

struct ProductionJobStatus {
  std::string job_id;
  std::string stage;
  float progress = 0;
  std::optional<std::string> error;
};

// The answer of the two production commands that are announced but not provided yet.
inline constexpr const char* kComingSoon =
    "Coming soon \u2014 this feature isn't available yet. We're building it to run on your device, without cloud "
    "credits.";

// "prod-{projectId}-{seconds}" (0 for a time before the epoch).
std::string production_job_id(std::string_view project_id, std::int64_t unix_seconds);
// A job id names exactly one folder: not empty, not "." or "..", no "/" and no NUL.
bool valid_job_id(std::string_view job_id);
// The status file's text: pretty, keys in byte order at every level, no final newline.
std::string status_file_text(const json::Value& status);

json::Result<ProductionJobStatus> start_production(const std::filesystem::path& config_path,
                                                     std::string_view project_id, std::string_view style,
                                                     const json::Value& payload, std::int64_t unix_seconds);
// scenes: none when absent or null; error: none when absent or null. Answers true (null to the page).
json::Result<bool> update_production_status(const std::filesystem::path& config_path, std::string_view job_id,
                                              std::string_view stage, float progress,
                                              const std::optional<json::Value>& scenes,
                                              const std::optional<std::string>& error);
json::Result<ProductionJobStatus> poll_production(const std::filesystem::path& config_path, std::string_view job_id);

}  // namespace generation
