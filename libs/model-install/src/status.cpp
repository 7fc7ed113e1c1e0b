/*
 * Writes JSON texts about local models: an array with one entry per catalogue model, and one
 * object on image generation. Both functions combine what is installed with the device's memory
 * and keep no state of their own.
 */
#include "model-install/status.h"

#include "json/write.h"
#include "model-install/catalogue.h"

namespace model_install {

std::string get_local_model_status(const std::filesystem::path& models_dir, const local_ai::EnvVars& env,
                                   const std::optional<std::filesystem::path>& home) {
  std::string out;
  {
    // The inner block ends the writer's life before the string it writes into is returned.
    json::Writer w(out);
    w.open_array();
    const std::uint64_t ram_mb = device_ram_mb();
    for (const auto& spec : local_model_catalogue()) {
      w.open_object();
      w.key("model_id").str(spec.id);
      w.key("installed").boolean(is_local_model_installed(models_dir, spec, env, home));
      w.key("download_size_mb").u64(spec.download_size_mb);
      // Memory equal to the minimum is enough: 8192 MB meets a minimum of 8192.
      w.key("supported").boolean(spec.min_ram_mb <= ram_mb);
      w.key("requirement_label").str(spec.requirement_label);
      w.close_object();
    }
    w.close_array();
  }
  return out;
}

std::string get_image_gen_capability(bool enabled, const std::filesystem::path& models_dir,
                                     const local_ai::EnvVars& env, const std::optional<std::filesystem::path>& home) {
  bool installed = local_ai::local_image_model_available(models_dir, env, home);
  std::string out;
  {
    json::Writer w(out);
    w.open_object();
    w.key("total_ram_mb").u64(device_ram_mb());
    // The lookup is dereferenced untested, so this id has to stay in the catalogue.
    w.key("min_ram_mb").u64(lookup_local_model("flux_klein_4b")->min_ram_mb);
    w.key("local_available").boolean(enabled && installed);
    w.key("models_installed").boolean(installed);
    w.key("max_scene_width").u64(1280);
    w.close_object();
  }
  return out;
}

}  // namespace model_install
