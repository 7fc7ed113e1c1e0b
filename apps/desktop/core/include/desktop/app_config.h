#pragma once
// The user's settings record "config.json": cloud API keys and the switches of the on-device AI
// features. The file holds API keys, so it is private to the user (0600 in a 0700 directory)
// and replaced atomically; keys are never logged.

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "json/json.h"

namespace desktop {

struct AppConfig {
  std::map<std::string, std::string> api_keys;  // service name -> key text
  bool local_tts_enabled = false;
  bool local_image_gen_enabled = false;
  std::string default_tts_provider;  // "" in the default record
  bool prefer_on_device_ai = false;
  bool operator==(const AppConfig&) const = default;
};

// "local": the provider a valid file that lacks the key gets.
inline constexpr const char* kDefaultTtsProviderDefault = "local";

// Reads the file's text (object or array form); a fault gives the reader's message.
json::Result<AppConfig> parse_app_config(std::string_view text);

// The file's text: pretty, the five keys in order, no final newline.
std::string serialize_app_config(const AppConfig& config);

// "modelslab" (trimmed, any ASCII case) becomes "local"; anything else stays as it is.
void migrate_tts_provider(AppConfig& config);

enum class ConfigFileState {
  Missing,     // no file: defaults
  Read,        // read and valid
  Unreadable,  // present but unreadable, not UTF-8 or invalid: defaults
};
struct LoadedConfig {
  AppConfig config;
  ConfigFileState state = ConfigFileState::Missing;
};

// Never fails; problems give the default record and say which kind of problem it was.
LoadedConfig load_app_config_checked(const std::filesystem::path& path);
AppConfig load_app_config(const std::filesystem::path& path);

// Creates the directory (0700 for each directory it creates), then writes the whole file through
// a private temporary file (0600) and a rename. Saves in one process never interleave.
// Errors: "Failed to create config dir: {}", "Failed to serialize config: {}",
// "Failed to write config: {}".
std::optional<std::string> save_app_config(const std::filesystem::path& path,
                                           const AppConfig& config);

// Keeps an unreadable settings file aside, renamed "{name}.unreadable-{unix seconds}", so that
// the defaults written next cannot destroy the keys it may still hold. Answers the new path.
std::optional<std::filesystem::path> keep_unreadable_config(const std::filesystem::path& path);

}  // namespace desktop
