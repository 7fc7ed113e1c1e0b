#pragma once
// The on-device text model's three files: where each one's URL comes from (the service's
// listing, a probed signed URL, the public hub), the resumable download into "{}.partial" and
// the share of the set-up progress bar (5 to 90) each file reports.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "json/value.h"
#include "model-install/download_client.h"
#include "model-install/setup.h"

namespace model_install {

struct TextModelFile {
  std::string_view name;
  double weight;  // share of the progress bar
  bool lora;      // listed at /models/gemma-lora-gguf-url; no public hub copy
};
inline constexpr TextModelFile kTextModelTable[3] = {
    {"gemma-4-E2B-it-UD-Q4_K_XL.gguf", 3184, false},
    {"mmproj-F16.gguf", 986, false},
    {"gemma-v11-lora.gguf", 51, true},
};
inline constexpr double kTextModelTotalWeight = 4221;

// "models/gemma-4-e2b/" + the file name.
std::string text_model_storage_key(std::string_view file_name);

// min(90, 5 + floor(x / 4221 * 85)); a negative value gives 0.
std::uint64_t overall_percent(double x);

// MODEL_HUB_BASE_URL when set and not blank after trimming, else the public hub's origin.
std::string model_hub_base_url(const local_ai::EnvVars& env);
inline constexpr const char* kHubPath = "/unsloth/gemma-4-E2B-it-GGUF/resolve/main/";

struct ResolvedUrl {
  std::string url;
  std::string label;  // "zephrak-s3" or "huggingface-fallback"
};

// Listing, then the signed URL with its one-byte probe, then the public hub (not for the LoRA:
// "No download URL available for {}"). base: the service base without trailing slashes.
json::Result<ResolvedUrl> resolve_text_model_url(const InstallSetup& s, const std::string& base,
                                                   const TextModelFile& file);

// Downloads url into dest through dest + ".partial", resuming with a Range request; done and
// weight place its progress events on the set-up bar. Answers the last error text.
std::optional<std::string> download_file_resumable(const InstallSetup& s, const DownloadClient& client,
                                                   const std::string& url, const std::filesystem::path& dest,
                                                   double done, double weight);

// The three files into the text model directory, skipping those present.
std::optional<std::string> download_text_model(const InstallSetup& s, const std::filesystem::path& models_dir);

inline constexpr const char* kNotFinished =
    "On-device AI models did not finish installing. Check your network and retry.";

}  // namespace model_install
