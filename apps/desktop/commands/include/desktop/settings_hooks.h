#pragma once
// The bodies of the settings, API-key and sign-in commands. The command table reads their
// arguments and calls these; they live in settings_commands.cpp. Each answers compact JSON or an
// error text.

#include <optional>
#include <string>

#include "desktop/app_state.h"
#include "desktop/platform.h"
#include "json/value.h"

namespace desktop::settings_hooks {

json::Result<std::string> get_api_keys(AppState& state);
json::Result<std::string> save_api_key(AppState& state, const std::string& service, const std::string& key);
json::Result<std::string> delete_api_key(AppState& state, const std::string& service);
json::Result<std::string> get_local_inference_settings(AppState& state);
json::Result<std::string> set_local_tts(AppState& state, bool enabled);
json::Result<std::string> set_local_image_gen(AppState& state, bool enabled);
json::Result<std::string> set_prefer_on_device_ai(AppState& state, bool enabled);
json::Result<std::string> set_default_tts_provider(AppState& state, const std::string& provider);
// Called on a worker of the runtime; the blocking sign-in belongs on app.runtime's blocking pool
// and the browser is app.opener.
json::Result<std::string> start_oauth_google(const AppHandle& app, const std::string& client_id,
                                               const std::optional<std::string>& scope);
json::Result<std::string> start_oauth_apple(const AppHandle& app, const std::string& client_id,
                                              const std::optional<std::string>& scope);

}  // namespace desktop::settings_hooks
