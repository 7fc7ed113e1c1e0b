#pragma once
// The per-user directories of the application, by the XDG rules: a variable counts when it
// holds an absolute path, otherwise the default under the home directory.

#include <filesystem>
#include <optional>
#include <string>

#include "desktop/env.h"

namespace desktop {

inline constexpr const char* kAppIdentifier = "com.vornelo.desktop";

// HOME (its raw bytes) when it is an absolute path, else the home directory of the user
// database; none when neither is. Every per-user path starts here, never at a relative one.
std::optional<std::filesystem::path> home_dir(const Env& env);

// XDG_CONFIG_HOME (else ~/.config), XDG_DATA_HOME (else ~/.local/share), XDG_CACHE_HOME
// (else ~/.cache), each joined with the application identifier; none when undeterminable.
std::optional<std::filesystem::path> app_config_dir(const Env& env);
std::optional<std::filesystem::path> app_data_dir(const Env& env);
std::optional<std::filesystem::path> app_cache_dir(const Env& env);

// The home directory joined with ".cache" and "zephrak": the folder of the older settings file
// and of the on-device models; none without a home directory.
std::optional<std::filesystem::path> local_cache_dir(const Env& env);

// The path resolver's failure text.
inline constexpr const char* kUnknownPath = "unknown path";

}  // namespace desktop
