#pragma once
// "Set up on-device AI": the models directory, the text model, the sidecars' Python packages
// (best effort, with a time limit on pip), the legacy adapter archive (best effort), the final
// check and the completion events.

#include <filesystem>
#include <optional>
#include <string>

#include "json/value.h"
#include "model-install/setup.h"

namespace model_install {

inline constexpr const char* kModelsArchive = "zephrak-models-v1.tar.zst";
inline constexpr const char* kLegacyAdapterDir = "pelmora_workflow_lfm2";

// "Models installed successfully", or the error text.
json::Result<std::string> install_models(const InstallSetup& s, const std::filesystem::path& models_dir);

// The warning of the Python dependency step (without its prefix), none when all is well or the
// step was skipped.
std::optional<std::string> python_dependency_step(const InstallSetup& s);

// The adapter step's error text (none on success or when the adapter is present).
std::optional<std::string> legacy_archive_download(const InstallSetup& s, const std::filesystem::path& models_dir);

}  // namespace model_install
