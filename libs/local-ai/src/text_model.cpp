/*
 * Works out where the text model and the adapters lie on disk and whether they are there.
 * text_model_complete and log_text_model_state both resolve the directory through gemma_gguf_dir,
 * so the check and the logged report look at the same place. The checks ask only whether a path
 * exists, so an empty file passes. ensure_adapter_config is the one function here that writes to
 * disk.
 */
#include "local-ai/text_model.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/os_error.h"
#include "base/text.h"
#include "local-ai/sidecar_runtime.h"

namespace local_ai {
namespace fs = std::filesystem;

namespace {
const char* tf(bool b) { return b ? "true" : "false"; }
}  // namespace

// With home /h, "~/m" gives /h/m and "~" gives /h; without a home both give the fallback. A form
// such as "~bob/m" is not expanded and is used literally.
fs::path gemma_gguf_dir(const EnvVars& env, const std::optional<fs::path>& home, const fs::path& models_dir) {
  fs::path fallback = models_dir / "gemma-4-e2b-gguf";
  auto it = env.find("GEMMA4_GGUF_DIR");
  if (it == env.end() || !base::valid_utf8(it->second)) return fallback;
  std::string v(base::trim_white_space(it->second));
  if (v.empty()) return fallback;
  if (v == "~") return home ? *home : fallback;
  if (v.size() > 1 && v.rfind("~/", 0) == 0) return home ? *home / v.substr(2) : fallback;
  return fs::path(v);
}

bool text_model_files_present(const fs::path& dir) {
  for (const char* f : kTextModelFiles)
    if (!path_exists(dir / f)) return false;
  return true;
}

void log_text_model_status(const fs::path& dir, const Log& log) {
  // The three labels rely on the order of kTextModelFiles: base, mmproj, then the adapter.
  log.line_err("[zephrak] Gemma 4 E2B v11 not ready under " + path_text(dir) + " (dir_exists=" + tf(path_exists(dir)) +
               "): base=" + tf(path_exists(dir / kTextModelFiles[0])) + " mmproj=" + tf(path_exists(dir / kTextModelFiles[1])) +
               " v11_lora=" + tf(path_exists(dir / kTextModelFiles[2])));
}

bool legacy_adapter_present(const fs::path& models_dir) {
  return path_exists(models_dir / "pelmora_workflow_lfm2" / "adapters" / "adapters.safetensors");
}

bool base_adapter_installed(const fs::path& models_dir) { return legacy_adapter_present(models_dir); }

bool text_model_complete(const EnvVars& env, const std::optional<fs::path>& home, const fs::path& models_dir) {
  return text_model_files_present(gemma_gguf_dir(env, home, models_dir));
}

void log_text_model_state(const EnvVars& env, const std::optional<fs::path>& home, const fs::path& models_dir,
                          const Log& log) {
  log_text_model_status(gemma_gguf_dir(env, home, models_dir), log);
}

std::optional<std::string> ensure_adapter_config(const fs::path& models_dir, const Log& log) {
  fs::path target = models_dir / "pelmora_workflow_lfm2" / "adapters" / "adapter_config.json";
  if (path_exists(target)) return std::nullopt;
  // open does not create directories, so a missing adapters folder ends in the error text.
  int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return "Failed to write adapter_config.json: " + base::os_error_text(errno);
  ssize_t n = ::write(fd, kDefaultAdapterConfig.data(), kDefaultAdapterConfig.size());
  // Saved before close, which may overwrite errno.
  int e = errno;
  ::close(fd);
  // A short write sets no errno, so it is reported as EIO.
  if (n != static_cast<ssize_t>(kDefaultAdapterConfig.size()))
    return "Failed to write adapter_config.json: " + base::os_error_text(n < 0 ? e : EIO);
  log.line_out("[zephrak] Created default adapter_config.json");
  return std::nullopt;
}

fs::path choose_adapter(const fs::path& models_dir) {
  // Listed from v6 down, so the highest version that has its weights file wins. The unversioned
  // folder is returned unchecked when none has.
  for (const char* v : {"pelmora_workflow_lfm2_v6", "pelmora_workflow_lfm2_v5", "pelmora_workflow_lfm2_v4"}) {
    fs::path p = models_dir / v / "adapters";
    if (path_exists(p / "adapters.safetensors")) return p;
  }
  return models_dir / "pelmora_workflow_lfm2" / "adapters";
}

fs::path vision_adapter(const fs::path& models_dir) { return models_dir / "pelmora_vision_vl_lfm2" / "adapters"; }

}  // namespace local_ai
