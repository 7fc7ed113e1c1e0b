#pragma once
// One JPEG made by the on-device image model inside the media server; there is no cloud fallback.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "json/value.h"
#include "local-ai/media_client.h"
#include "local-ai/services.h"

namespace generation {

inline constexpr std::uint32_t kImageMinSide = 256, kImageMaxSide = 1280;
inline constexpr float kDefaultDenoisingStrength = 0.4f;
inline constexpr const char* kImageGenTurnedOff =
    "On-device image generation is turned off in Settings. Turn it back on to generate images \u2014 image "
    "generation runs on your device only, there is no cloud fallback.";

struct ImageRequest {
  std::string prompt;
  std::optional<std::string> reference_base64;  // present: image to image, whatever it holds
  std::optional<float> strength;                // read only with a reference
  std::uint32_t width = 0, height = 0;
};

// The endpoint ("/t2i" or "/i2i") and its body, the sides clamped to 256..1280.
std::pair<std::string, json::Value> image_request_body(const ImageRequest& r);

// The setting (read by the callable, which copies the flag under the settings lock), then the
// model gate, then the request; the reply bytes are JPEG whatever the server declares.
json::Result<local_ai::GeneratedMedia> generate_image_on_device(local_ai::Services& s,
                                                                  const std::function<bool()>& image_gen_enabled,
                                                                  const ImageRequest& r);

}  // namespace generation
