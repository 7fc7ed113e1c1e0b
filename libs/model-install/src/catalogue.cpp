/*
 * Holds the list of models that can be installed on the device and answers whether one of them is
 * present and may be used. Presence is judged from file names in the model's folder, not from file
 * contents. require_local_model joins the parts: it looks the id up, compares the device's memory,
 * then tests the files, and words the refusal for the first step that fails.
 */
#include "model-install/catalogue.h"

#include <system_error>

#include <unistd.h>

#include "base/text.h"
#include "json/write.h"
#include "local-ai/model_files.h"

namespace model_install {
namespace fs = std::filesystem;

// Counts decimal megabytes, so 8 GiB (8,589,934,592 bytes) gives 8589 and meets a minimum of 8000.
// An unreadable value gives 0, which is below the minimum of each catalogue entry.
std::uint64_t device_ram_mb() {
  const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || page <= 0) return 0;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page) / 1'000'000;
}

// A new entry also needs a branch in is_local_model_installed, without which it would never count
// as installed, and its id in the error text of lookup_local_model, which is written by hand.
std::vector<LocalModelSpec> local_model_catalogue() {
  return {
      {"flux_klein_4b", "Image generation", "flux-klein", "flux-klein-v1.tar.zst", "FLUX_MODEL_URL", "8 GB memory",
       4400, 8000},
      {"ace_step_3b", "Music generation", "ace-step", "ace-step-15-gguf.tar.zst", "ACE_STEP_MODEL_URL",
       "16 GB memory", 3100, 16000},
      {"real_esrgan_x4", "Upscaling", "real-esrgan", "real-esrgan-x4-v1.tar.zst", "REAL_ESRGAN_MODEL_URL",
       "8 GB memory", 70, 8000},
  };
}

json::Result<LocalModelSpec> lookup_local_model(std::string_view model_id) {
  for (auto& spec : local_model_catalogue()) {
    if (spec.id == model_id) return spec;
  }
  return json::Error{"Unknown local model \"" + std::string(model_id) +
                       "\". Expected one of: flux_klein_4b, ace_step_3b, real_esrgan_x4."};
}

// Wants at least one .gguf file for each of the four prefixes; the rest of the name is free. A
// folder that cannot be opened counts as not installed.
bool ace_step_files_present(const fs::path& dir) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return false;
  bool seen[4] = {false, false, false, false};
  static constexpr std::string_view prefixes[4] = {"acestep-5Hz-lm-", "acestep-v15-", "Qwen3-Embedding-", "vae-"};
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::string name = base::utf8_lossy(it->path().filename().native());
    // The length test comes first because size() - 5 would wrap for a shorter name and make
    // compare throw.
    if (name.size() < 5 || name.compare(name.size() - 5, 5, ".gguf") != 0) continue;
    for (int i = 0; i < 4; ++i) {
      if (name.compare(0, prefixes[i].size(), prefixes[i]) == 0) {
        seen[i] = true;
        break;
      }
    }
  }
  return seen[0] && seen[1] && seen[2] && seen[3];
}

namespace {
bool regular_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}
}  // namespace

// Either the .bin and .param pair or the single .pth file is enough; half of the pair is not.
bool real_esrgan_files_present(const fs::path& dir) {
  if (regular_file(dir / "realesrgan-x4plus.bin") && regular_file(dir / "realesrgan-x4plus.param")) return true;
  return regular_file(dir / "RealESRGAN_x4plus.pth");
}

// The image model has its own test in local_ai. The other two are looked for under models_dir
// first and then in the cache under the home folder, when there is one. An unknown id gives false.
bool is_local_model_installed(const fs::path& models_dir, const LocalModelSpec& spec, const local_ai::EnvVars& env,
                              const std::optional<fs::path>& home) {
  bool (*test)(const fs::path&) = nullptr;
  if (spec.id == "flux_klein_4b") return local_ai::local_image_model_available(models_dir, env, home);
  if (spec.id == "ace_step_3b") test = ace_step_files_present;
  if (spec.id == "real_esrgan_x4") test = real_esrgan_files_present;
  if (!test) return false;
  if (test(models_dir / spec.dir)) return true;
  auto cache = home_cache_models_dir(home);
  return cache && test(*cache / spec.dir);
}

// Decimal gigabytes with one digit after the point: 4400 gives "4.4".
std::string size_in_gb(std::uint64_t megabytes) {
  return json::fixed_number(static_cast<double>(megabytes) / 1000.0, 1);
}

json::Result<LocalModelSpec> require_local_model(const fs::path& models_dir, std::string_view model_id,
                                                   const local_ai::EnvVars& env, const std::optional<fs::path>& home) {
  auto spec = lookup_local_model(model_id);
  if (!spec) return spec;
  // Memory comes before the files, so a device that cannot run the model is not told to download
  // it.
  if (spec->min_ram_mb > device_ram_mb())
    return json::Error{spec->label + " needs " + spec->requirement_label +
                         ". This device doesn't meet that, so it isn't offered here."};
  if (is_local_model_installed(models_dir, *spec, env, home)) return spec;
  return json::Error{spec->label + " isn't installed yet. Download the model (" + size_in_gb(spec->download_size_mb) +
                       " GB) to use this \u2014 it runs on your device, with no credits."};
}

}  // namespace model_install
