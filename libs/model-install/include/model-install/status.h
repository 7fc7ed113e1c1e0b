#pragma once
// The two synchronous questions of the interface: which catalogue models are installed and
// offered here, and whether images can be generated on this device now.

#include <filesystem>
#include <optional>
#include <string>

#include "local-ai/env_vars.h"

namespace model_install {

// [{model_id, installed, download_size_mb, supported, requirement_label}, ...] in catalogue order.
std::string get_local_model_status(const std::filesystem::path& models_dir, const local_ai::EnvVars& env,
                                   const std::optional<std::filesystem::path>& home);

// {total_ram_mb, min_ram_mb, local_available, models_installed, max_scene_width}; the setting
// is copied by the caller (under its lock) before the file tests run here.
std::string get_image_gen_capability(bool local_image_gen_enabled, const std::filesystem::path& models_dir,
                                     const local_ai::EnvVars& env, const std::optional<std::filesystem::path>& home);

}  // namespace model_install
