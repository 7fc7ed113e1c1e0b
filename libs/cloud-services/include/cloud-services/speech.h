#pragma once
// Speech from text with the engine chosen in the settings: the on-device engine (which refuses
// on every device, for want of memory) or one of three cloud speech services with the user's key.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "cloud-services/endpoints.h"
#include "json/json.h"
#include "local-ai/media_client.h"

namespace cloud_services {

// The device memory figure every memory decision assumes; the real memory is never measured.
inline constexpr std::uint64_t kDeviceRamBudgetMb = 8000;
inline constexpr std::uint64_t kLocalTtsMinRamGb = 16;
inline constexpr long kCloudTtsTimeoutSecs = 120;

// What a call copies from the settings, under their lock, before anything else.
struct SpeechSettings {
  std::string default_tts_provider;
  std::map<std::string, std::string> api_keys;
  bool local_tts_enabled = false;
};

std::string resolve_elevenlabs_voice(std::string_view instruction);
std::string resolve_inworld_voice(std::string_view instruction);
std::optional<std::string> lookup_inworld_key(const std::map<std::string, std::string>& api_keys);
// {"duration_seconds":…,"text":…,"voice_instruction":…}
std::string speech_request_body(std::string_view text, std::string_view voice_instruction, float duration_seconds);

json::Result<std::string> elevenlabs_tts(const Endpoints& e, std::string_view key, std::string_view text,
                                           std::string_view voice_instruction);
json::Result<std::string> inworld_tts(const Endpoints& e, std::string_view key, std::string_view text,
                                        std::string_view voice_instruction);
json::Result<std::string> fal_tts(const Endpoints& e, std::string_view key, std::string body);

json::Result<local_ai::GeneratedMedia> generate_tts_with_provider(const Endpoints& e, const SpeechSettings& settings,
                                                                     std::string_view text,
                                                                     std::string_view voice_instruction,
                                                                     float duration_seconds);

}  // namespace cloud_services
