#pragma once
// The animated title card rendered by the media server: the command passes its arguments through
// with the defaults filled in and checks nothing itself (the server names the field it refuses).

#include <cstdint>
#include <optional>
#include <string>

#include "json/value.h"
#include "local-ai/media_client.h"
#include "local-ai/services.h"

namespace generation {

inline constexpr std::int32_t kCanvasDefaultFps = 24;

struct CanvasAnimateRequest {
  std::string preset;
  std::int32_t width = 0, height = 0;
  float duration_seconds = 0;
  std::optional<std::int32_t> fps;
  std::optional<std::string> background_color, scene_exit;
  json::Value layers = json::Value::array();
};

// The "/canvas-animate" body: fps 24, "#ffffff" and "fade_out" when absent (an empty text is sent
// as given); the duration widened from f32, null when not finite; the layers copied as they are.
json::Value canvas_animate_body(const CanvasAnimateRequest& r);

// The body through the raw POST (120 s), the MP4 bytes wrapped as "video/mp4".
json::Result<local_ai::GeneratedMedia> generate_canvas_animate(local_ai::Services& s, const CanvasAnimateRequest& r);

}  // namespace generation
