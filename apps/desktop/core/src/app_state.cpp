#include "desktop/app_state.h"

namespace desktop {

AppConfig SettingsSlot::get() {
  std::lock_guard<std::mutex> hold(mutex_);
  return config_;
}

std::optional<std::string> SettingsSlot::change_and_save(const std::filesystem::path& path,
                                                         const std::function<void(AppConfig&)>& change) {
  AppConfig copy;
  std::uint64_t seq;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    change(config_);
    copy = config_;
    seq = ++changes_;
  }
  // Saves never overlap, and a copy older than the one already written is not written over it:
  // the file always ends up holding the state after the last change.
  std::lock_guard<std::mutex> hold(save_mutex_);
  if (seq < saved_) return std::nullopt;
  auto err = save_app_config(path, copy);
  if (!err) saved_ = seq;
  return err;
}

}  // namespace desktop
