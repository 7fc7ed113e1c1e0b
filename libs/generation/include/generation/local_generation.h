#pragma once
// Music and upscaling on the device through the media server: each command's own checks, the
// catalogue gate, the request body and the reading of the reply.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "json/json.h"
#include "local-ai/media_client.h"
#include "local-ai/services.h"

namespace generation {

inline constexpr float kMusicMinSeconds = 1.0f, kMusicMaxSeconds = 120.0f;
inline constexpr std::uint64_t kMusicTimeoutSecs = 900, kUpscaleTimeoutSecs = 1800;
inline constexpr std::uint32_t kImageUpscaleCap = 4, kVideoUpscaleCap = 2;

// {"duration_seconds","prompt"}: the duration clamped to 1..120 (NaN stays and goes out as null).
json::Value music_body(std::string_view prompt, float duration_seconds);
// Blank prompt, then the gate, then the request (900 s); the reply is WAV.
json::Result<local_ai::GeneratedMedia> generate_music_local(local_ai::Services& s, std::string_view prompt,
                                                              float duration_seconds);

// Unicode white space trimmed, then full Unicode lower-casing.
std::string normalise_upscale_kind(std::string_view kind);
// What "/upscale" is asked after the checks that need no disk: the kind, the cap, the effective
// scale (below 3 becomes 2). The existence and gate checks sit between the kind and the cap.
json::Value upscale_body(std::string_view input_path, std::uint32_t scale, std::string_view kind);
// The path in a "/upscale" reply.
json::Result<std::string> read_upscale_reply(std::string_view bytes);
// Kind, existence of the input as given, gate, cap, request (1800 s), reply.
json::Result<std::string> upscale_local(local_ai::Services& s, std::string_view input_path, std::uint32_t scale,
                                          std::string_view kind);

}  // namespace generation
