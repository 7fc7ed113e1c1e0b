#pragma once
// The model installation commands' bodies: set up, check and clean up the text model bundle;
// install and remove catalogue models; and the joined runs that keep two installs of one thing
// from writing the same files at once.

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "json/value.h"
#include "model-install/setup.h"

namespace model_install {

// One run per key at a time: a call while one runs waits for it and answers its result.
class InstallFlights {
 public:
  using Work = std::function<json::Result<std::string>()>;
  json::Result<std::string> run(const std::string& key, const Work& work);

 private:
  struct Flight {
    bool done = false;
    std::optional<json::Result<std::string>> result;
  };
  std::mutex mutex_;
  std::condition_variable cv_;
  std::map<std::string, std::shared_ptr<Flight>> running_;
};

json::Result<std::string> download_models(const InstallSetup& s, InstallFlights& flights,
                                            const std::filesystem::path& models_dir);
// True, or the diagnostic line on standard error and false.
bool check_models_installed(const InstallSetup& s, const std::filesystem::path& models_dir);
// Removes the bundle archive (and its partial), the adapter folder and the extracted "models"
// folder, every failure ignored, and writes its line.
void cleanup_stale_download(const InstallSetup& s, const std::filesystem::path& models_dir);
json::Result<std::string> download_flux_model(const InstallSetup& s, InstallFlights& flights,
                                                const std::filesystem::path& models_dir);
json::Result<std::string> download_local_model(const InstallSetup& s, InstallFlights& flights,
                                                 const std::filesystem::path& models_dir, std::string_view model_id);
json::Result<std::string> delete_local_model(const std::filesystem::path& models_dir, std::string_view model_id);

}  // namespace model_install
