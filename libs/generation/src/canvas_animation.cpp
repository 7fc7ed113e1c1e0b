/*
 * Copies a title-card request into a JSON body, posts it to the media server and wraps the bytes
 * that come back; when the post fails, its error text is returned and nothing is wrapped.
 */
#include "generation/canvas_animation.h"

namespace generation {

json::Value canvas_animate_body(const CanvasAnimateRequest& r) {
  json::Value body = json::Value::object();
  body["preset"] = r.preset;
  body["width"] = r.width;
  body["height"] = r.height;
  // Widening keeps the float's own rounding: 0.1f goes out as 0.10000000149011612.
  body["duration_seconds"] = json::number(static_cast<double>(r.duration_seconds));
  body["fps"] = r.fps.value_or(kCanvasDefaultFps);
  body["background_color"] = r.background_color.value_or("#ffffff");
  body["scene_exit"] = r.scene_exit.value_or("fade_out");
  body["layers"] = r.layers;
  return body;
}

json::Result<local_ai::GeneratedMedia> generate_canvas_animate(local_ai::Services& s, const CanvasAnimateRequest& r) {
  auto bytes = local_ai::post_media_server(s, "/canvas-animate", canvas_animate_body(r));
  if (!bytes) return json::Error{bytes.error()};
  return local_ai::make_media_payload(std::move(bytes).value(), "video/mp4");
}

}  // namespace generation
