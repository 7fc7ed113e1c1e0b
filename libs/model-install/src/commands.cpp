/*
 * Carries out the install, check, clean-up and delete commands, and makes sure that the same
 * download does not run twice at once. Downloads go through InstallFlights::run under a key made
 * of the kind of model and the models folder; a second call with a running key waits and gets the
 * first call's result. The other commands work on the files directly, without a flight.
 */
#include "model-install/commands.h"

#include <system_error>

#include "local-ai/sidecar_runtime.h"
#include "local-ai/text_model.h"
#include "model-install/archive_download.h"
#include "model-install/catalogue.h"
#include "model-install/catalogue_download.h"
#include "model-install/install.h"
#include "process/process.h"

namespace model_install {
namespace fs = std::filesystem;

// The first caller for a key runs work on its own thread, without holding the lock, so other keys
// can start and finish meanwhile. An exception from work that derives from std::exception becomes
// an error result for the runner and for those waiting.
json::Result<std::string> InstallFlights::run(const std::string& key, const Work& work) {
  std::shared_ptr<Flight> flight;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    auto it = running_.find(key);
    if (it != running_.end()) {
      // A reference of its own is needed: the runner erases the map entry before this thread wakes
      // up, which makes the iterator invalid.
      auto joined = it->second;
      cv_.wait(lock, [&] { return joined->done; });
      return *joined->result;
    }
    flight = std::make_shared<Flight>();
    running_[key] = flight;
  }
  // Whatever happens, the flight ends, so that no later call waits forever.
  json::Result<std::string> result = json::Error{"install failed"};
  try {
    result = work();
  } catch (const std::exception& e) {
    result = json::Error{e.what()};
  }
  {
    // Result, done and the erase change under one lock. A caller therefore either joins a running
    // flight or starts a new one, and a finished result is not handed to a later call, so a failed
    // install can be tried again.
    std::lock_guard<std::mutex> hold(mutex_);
    flight->result = result;
    flight->done = true;
    running_.erase(key);
  }
  cv_.notify_all();
  return result;
}

json::Result<std::string> download_models(const InstallSetup& s, InstallFlights& flights, const fs::path& models_dir) {
  return flights.run("text-model:" + models_dir.string(), [&] { return install_models(s, models_dir); });
}

bool check_models_installed(const InstallSetup& s, const fs::path& models_dir) {
  if (local_ai::text_model_complete(s.env, s.home, models_dir)) return true;
  // The state is logged only when something is missing, so a complete install adds nothing to the
  // log.
  local_ai::log_text_model_state(s.env, s.home, models_dir, s.log);
  return false;
}

// Removes the text model's archive, its partial file and two folders under models_dir. Errors are
// ignored and the closing line is logged in any case.
void cleanup_stale_download(const InstallSetup& s, const fs::path& models_dir) {
  std::error_code ec;
  fs::path archive = models_dir / kModelsArchive;
  fs::remove(archive, ec);
  fs::remove(partial_path(archive), ec);
  for (const char* dir : {kLegacyAdapterDir, "models"}) {
    fs::path p = models_dir / dir;
    // symlink_status also finds a link whose target is gone, and remove_all deletes a link without
    // entering what it points at.
    if (fs::exists(fs::symlink_status(p, ec))) fs::remove_all(p, ec);
  }
  s.log.line_out("[zephrak] Cleaned up stale download data");
}

json::Result<std::string> download_local_model(const InstallSetup& s, InstallFlights& flights,
                                                 const fs::path& models_dir, std::string_view model_id) {
  // An unknown id is answered here, before a flight is started. The key uses the catalogue's id.
  auto spec = lookup_local_model(model_id);
  if (!spec) return json::Error{spec.error()};
  return flights.run("local-model:" + spec->id + ":" + models_dir.string(),
                     [&] { return download_local_model_archive(s, models_dir, *spec); });
}

// Goes through the general command and so shares its key: both calls for this model join one
// flight.
json::Result<std::string> download_flux_model(const InstallSetup& s, InstallFlights& flights,
                                                const fs::path& models_dir) {
  return download_local_model(s, flights, models_dir, "flux_klein_4b");
}

json::Result<std::string> delete_local_model(const fs::path& models_dir, std::string_view model_id) {
  auto spec = lookup_local_model(model_id);
  if (!spec) return json::Error{spec.error()};
  fs::path dir = models_dir / spec->dir;
  // A model that is not there is a success with its own text, not an error.
  if (!local_ai::path_exists(dir)) return spec->label + " was not installed";
  std::error_code ec;
  // A link is removed itself; what it points at is not touched.
  if (fs::is_symlink(fs::symlink_status(dir, ec)))
    fs::remove(dir, ec);
  else
    fs::remove_all(dir, ec);
  if (ec) return json::Error{"Failed to delete " + spec->label + ": " + process::os_error_text(ec.value())};
  return spec->label + " removed";
}

}  // namespace model_install
