/*
 * Decides whether a local image model is available by looking for its files in the models
 * directory and in a cache under the home directory, or else for an environment variable that is
 * set.
 */
#include "local-ai/model_files.h"

#include <system_error>

namespace local_ai {
namespace fs = std::filesystem;

namespace {
bool is_dir(const fs::path& p) {
  // The error_code overload does not throw, so a missing or unreadable path just counts as absent.
  std::error_code ec;
  return fs::is_directory(p, ec);
}
bool is_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}
bool blank(const std::string& s) { return s.find_first_not_of(" \t\n\v\f\r") == std::string::npos; }
}  // namespace

std::optional<fs::path> home_cache_models_dir(const std::optional<fs::path>& home) {
  if (!home) return std::nullopt;
  return *home / ".cache" / "zephrak" / "models";
}

bool flux_diffusers_files_present(const fs::path& dir) {
  return is_dir(dir / "transformer") && is_dir(dir / "qwen3") && is_dir(dir / "models-dir");
}

bool flux_gguf_files_present(const fs::path& dir) {
  return is_file(dir / "flux-2-klein-4b-Q4_0.gguf") && is_file(dir / "qwen_3_4b_Q4_0.gguf");
}

bool local_image_model_available(const fs::path& models_dir, const EnvVars& env,
                                 const std::optional<fs::path>& home) {
  // Empty without a home directory, and then only models_dir is searched.
  auto cache = home_cache_models_dir(home);
  if (flux_diffusers_files_present(models_dir / "flux-klein") ||
      (cache && flux_diffusers_files_present(*cache / "flux-klein")))
    return true;
  if (flux_gguf_files_present(models_dir / "flux-klein-gguf") ||
      (cache && flux_gguf_files_present(*cache / "flux-klein-gguf")))
    return true;
  auto it = env.find("SD_CPP_DIFFUSION_MODEL");
  // Any value that is not blank is enough; the file it names is not looked up here.
  return it != env.end() && !blank(it->second);
}

}  // namespace local_ai
