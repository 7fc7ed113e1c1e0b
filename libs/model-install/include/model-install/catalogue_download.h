#pragma once
// Installing one catalogue model: its archive's URL (the entry's variable, else a signed URL
// from the model service), the archive streamed to disk with progress, the checked unpack into
// the model's folder, its programs made executable and the installed test.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "json/value.h"
#include "model-install/catalogue.h"
#include "model-install/setup.h"

namespace model_install {

// "local-model-download:progress" {model_id, percent}, then for flux_klein_4b
// "flux-download:progress" with the bare percent. Failed emits are dropped.
void emit_local_model_progress(const InstallSetup& s, std::string_view model_id, std::uint64_t percent);

// "{label} installed", or the error text.
json::Result<std::string> download_local_model_archive(const InstallSetup& s, const std::filesystem::path& models_dir,
                                                         const LocalModelSpec& spec);

// The percent to report after a chunk, when any: at 100, or 5 or more above the last report.
std::optional<std::uint64_t> thinned_percent(std::uint64_t last, std::uint64_t written, std::uint64_t expected);

// The programs a model folder may carry at its top.
inline constexpr std::string_view kModelPrograms[5] = {"sd", "ace-synth", "ace-lm", "ace-server",
                                                       "realesrgan-ncnn-vulkan"};
// Adds 0755 to those that are regular files; a link is followed only when its target stays
// inside the folder. Errors are ignored.
void mark_model_programs_executable(const std::filesystem::path& model_dir);

}  // namespace model_install
