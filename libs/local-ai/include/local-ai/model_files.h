#pragma once
// Whether the on-device image model's files are on the disk, in the two places models live: the
// program's models folder, then the home cache. Nothing is cached: files read as present the
// moment they are complete. File-system errors read as absent.

#include <filesystem>
#include <optional>

#include "local-ai/env_vars.h"

namespace local_ai {

// The home folder (the program's one resolver: HOME, else the user database) joined with
// .cache/zephrak/models; none without a home folder, so the working directory is never read.
std::optional<std::filesystem::path> home_cache_models_dir(const std::optional<std::filesystem::path>& home);

// transformer, qwen3 and models-dir all folders inside (links followed).
bool flux_diffusers_files_present(const std::filesystem::path& dir);
// flux-2-klein-4b-Q4_0.gguf and qwen_3_4b_Q4_0.gguf both regular files inside.
bool flux_gguf_files_present(const std::filesystem::path& dir);

// flux-klein (diffusers) in each place, then flux-klein-gguf in each place, then a non-blank
// SD_CPP_DIFFUSION_MODEL.
bool local_image_model_available(const std::filesystem::path& models_dir, const EnvVars& env,
                                 const std::optional<std::filesystem::path>& home);

}  // namespace local_ai
