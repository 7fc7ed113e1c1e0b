#pragma once
// The per-user directories of the application, by the XDG rules: a variable counts when it
// holds an absolute path, otherwise the default under the home directory.

#include <filesystem>
#include <optional>
#include <string>

#include "desktop/env.h"

namespace desktop {

inline constexpr const char* kAppIdentifier = "com.vornelo.desktop";

// HOME when set and not empty, else the home directory of the user database.
std::optional<std::filesystem::path> home_dir(const Env& env);

// XDG_CONFIG_HOME (else ~/.config), XDG_DATA_HOME (else ~/.local/share), XDG_CACHE_HOME
// (else ~/.cache), each joined with the application identifier; none when undeterminable.
std::optional<std::filesystem::path> app_config_dir(const Env& env);
std::optional<std::filesystem::path> app_data_dir(const Env& env);
std::optional<std::filesystem::path> app_cache_dir(const Env& env);

// HOME (or "." when unset or not valid UTF-8) joined with ".cache" and "zephrak": the folder of
// the older settings file and of the on-device models.
std::filesystem::path local_cache_dir(const Env& env);

// The path resolver's failure text.
inline constexpr const char* kUnknownPath = "unknown path";

}  // namespace desktop
