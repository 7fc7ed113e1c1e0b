#pragma once
// The on-device generation models: the catalogue, the lookup by id, the installed tests over the
// two places models live, and the gate a generation command passes before it uses a model.
// Nothing here writes to the disk or keeps state; file-system errors read as not present.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"
#include "local-ai/model_files.h"
#include "local-ai/env_vars.h"

namespace model_install {

struct LocalModelSpec {
  std::string id;
  std::string label;  // the subject of every user message about the model
  std::string dir;    // folder inside the models directory
  std::string archive;
  std::string url_env;  // the variable that overrides the archive's URL
  std::string requirement_label;
  std::uint64_t download_size_mb = 0;
  std::uint64_t min_ram_mb = 0;
};

// This computer's memory in megabytes (10^6 bytes, as the requirement labels count them), read
// from the system; 0 when the system does not say.
std::uint64_t device_ram_mb();

// Three entries (image, music, upscaling), built afresh on every call.
std::vector<LocalModelSpec> local_model_catalogue();

// Byte-exact id match; otherwise "Unknown local model \"{}\". Expected one of: ...".
json::Result<LocalModelSpec> lookup_local_model(std::string_view model_id);

// The second place models live: the home folder's .cache/zephrak/models (none without a home).
using local_ai::home_cache_models_dir;

// Direct entries of the folder: one name ending in ".gguf" for each of the four parts.
bool ace_step_files_present(const std::filesystem::path& dir);
// realesrgan-x4plus.bin with .param, or RealESRGAN_x4plus.pth, as regular files (links followed).
bool real_esrgan_files_present(const std::filesystem::path& dir);

// The entry's file test over the models directory, then the home cache.
bool is_local_model_installed(const std::filesystem::path& models_dir, const LocalModelSpec& spec,
                              const local_ai::EnvVars& env, const std::optional<std::filesystem::path>& home);

// Lookup, then the memory gate, then the installed gate; the texts are for the user.
json::Result<LocalModelSpec> require_local_model(const std::filesystem::path& models_dir,
                                                   std::string_view model_id, const local_ai::EnvVars& env,
                                                   const std::optional<std::filesystem::path>& home);

// "4.4" for 4400 MB: megabytes / 1000 with exactly one decimal.
std::string size_in_gb(std::uint64_t megabytes);

}  // namespace model_install
