// The settings, API-key and sign-in commands of the settings screen. Setters change the record
// under the settings lock and re-write "config.json" at once (the settings slot orders the
// saves); getters only read. No key text is ever printed: log lines name the service only.

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

#include <array>
#include <functional>
#include <iostream>
#include <string_view>
#include <utility>

#include "desktop/runtime.h"
#include "desktop/settings_hooks.h"
#include "json/write.h"
#include "oauth/sign_in.h"

namespace desktop::settings_hooks {

namespace {

// The services get_api_keys reports, in its order; save_api_key accepts exactly these.
constexpr std::array<std::string_view, 6> kServices = {"pexels", "pixabay", "unsplash",
                                                       "fai",    "elevenlabs", "inworld"};
// The speech providers set_default_tts_provider accepts, in its message's order.
constexpr std::array<std::string_view, 4> kTtsProviders = {"local", "elevenlabs", "inworld", "fal"};

bool known_service(std::string_view s) {
  for (auto k : kServices) {
    if (k == s) return true;
  }
  return false;
}

void log_line(const std::string& line) {
  // One write per line: commands run on several workers at once.
  std::cout << (line + "\n") << std::flush;
}

// The shared tail of every setter: change, save, and on success the log line and null.
json::Result<std::string> change_and_save(AppState& state,
                                            const std::function<void(AppConfig&)>& change,
                                            const std::string& log) {
  if (auto err = state.settings.change_and_save(state.config_path, change)) {
    return json::Error{*err};
  }
  if (!log.empty()) log_line(log);
  return std::string("null");
}

json::Result<std::string> set_flag(AppState& state, bool AppConfig::*field, bool enabled,
                                     const char* what) {
  return change_and_save(
      state, [&](AppConfig& c) { c.*field = enabled; },
      std::string("[zephrak] ") + what + " set to: " + (enabled ? "true" : "false"));
}

// Unicode White_Space stripped at both ends, then full Unicode lower-casing.
std::string normalise_provider(const std::string& text) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
  int32_t start = 0, end = u.length();
  while (start < end) {
    UChar32 c = u.char32At(start);
    if (!u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) break;
    start += U16_LENGTH(c);
  }
  while (end > start) {
    UChar32 c = u.char32At(end - 1);  // a whole pair when end - 1 is a trail surrogate
    if (!u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) break;
    end -= U16_LENGTH(c);
  }
  icu::UnicodeString t(u, start, end - start);
  t.toLower(icu::Locale::getRoot());
  std::string out;
  t.toUTF8String(out);
  return out;
}

enum class Provider { Google, Apple };

json::Result<std::string> sign_in(const AppHandle& app, Provider provider,
                                    const std::string& client_id,
                                    const std::optional<std::string>& scope) {
  oauth::SignInOptions options;
  options.open_browser = [app](const std::string& url) -> std::optional<std::string> {
    if (!app) return std::string("no application handle");
    return app->opener.open_url(url);
  };
  Runtime& runtime = app && app->runtime ? *app->runtime : Runtime::shared();
  // The wait lasts up to the time limit: it belongs on the blocking pool, not on a worker.
  auto outcome = runtime.run_blocking([options, provider, client_id, scope] {
    return provider == Provider::Google ? oauth::begin_google_sign_in(options, client_id, scope)
                                        : oauth::begin_apple_sign_in(options, client_id, scope);
  });
  if (!outcome) return json::Error{"oauth task panicked: " + outcome.error()};
  if (!*outcome) return json::Error{outcome->error()};
  return oauth::serialize_oauth_code_result(**outcome);
}

}  // namespace

json::Result<std::string> get_api_keys(AppState& state) {
  std::array<bool, kServices.size()> configured{};
  state.settings.read([&](const AppConfig& c) {
    for (std::size_t i = 0; i < kServices.size(); ++i) {
      auto it = c.api_keys.find(std::string(kServices[i]));
      // A key of blanks counts as configured; only the empty text does not.
      configured[i] = it != c.api_keys.end() && !it->second.empty();
    }
  });
  std::string out;
  json::Writer w(out);
  w.open_object();
  for (std::size_t i = 0; i < kServices.size(); ++i) w.key(kServices[i]).boolean(configured[i]);
  w.close_object();
  return out;
}

json::Result<std::string> save_api_key(AppState& state, const std::string& service,
                                         const std::string& key) {
  if (!known_service(service)) {
    return json::Error{"Invalid service: " + service +
                         ". Must be one of: pexels, pixabay, unsplash, fai, elevenlabs, inworld"};
  }
  return change_and_save(
      state, [&](AppConfig& c) { c.api_keys.insert_or_assign(service, key); },
      "[zephrak] Saved API key for: " + service);
}

json::Result<std::string> delete_api_key(AppState& state, const std::string& service) {
  // Any name is accepted, and the file is re-written even when nothing was removed.
  return change_and_save(
      state, [&](AppConfig& c) { c.api_keys.erase(service); },
      "[zephrak] Deleted API key for: " + service);
}

json::Result<std::string> get_local_inference_settings(AppState& state) {
  AppConfig c = state.settings.read([](const AppConfig& cfg) {
    AppConfig part;
    part.default_tts_provider = cfg.default_tts_provider;
    part.local_image_gen_enabled = cfg.local_image_gen_enabled;
    part.local_tts_enabled = cfg.local_tts_enabled;
    part.prefer_on_device_ai = cfg.prefer_on_device_ai;
    return part;
  });
  std::string out;
  json::Writer w(out);
  w.open_object();
  w.key("default_tts_provider").str(c.default_tts_provider);
  w.key("local_image_gen_enabled").boolean(c.local_image_gen_enabled);
  w.key("local_tts_enabled").boolean(c.local_tts_enabled);
  w.key("prefer_on_device_ai").boolean(c.prefer_on_device_ai);
  w.close_object();
  return out;
}

json::Result<std::string> set_local_tts(AppState& state, bool enabled) {
  return set_flag(state, &AppConfig::local_tts_enabled, enabled, "Local TTS");
}

json::Result<std::string> set_local_image_gen(AppState& state, bool enabled) {
  return set_flag(state, &AppConfig::local_image_gen_enabled, enabled, "Local image gen");
}

json::Result<std::string> set_prefer_on_device_ai(AppState& state, bool enabled) {
  return set_flag(state, &AppConfig::prefer_on_device_ai, enabled, "Prefer on-device AI");
}

json::Result<std::string> set_default_tts_provider(AppState& state, const std::string& provider) {
  std::string normalised = normalise_provider(provider);
  bool known = false;
  for (auto p : kTtsProviders) known = known || p == normalised;
  if (!known) {
    return json::Error{"Invalid TTS provider: " + provider +
                         ". Must be one of: local, elevenlabs, inworld, fal"};
  }
  return change_and_save(
      state, [&](AppConfig& c) { c.default_tts_provider = normalised; }, "");
}

json::Result<std::string> start_oauth_google(const AppHandle& app, const std::string& client_id,
                                               const std::optional<std::string>& scope) {
  return sign_in(app, Provider::Google, client_id, scope);
}

json::Result<std::string> start_oauth_apple(const AppHandle& app, const std::string& client_id,
                                              const std::optional<std::string>& scope) {
  return sign_in(app, Provider::Apple, client_id, scope);
}

}  // namespace desktop::settings_hooks
