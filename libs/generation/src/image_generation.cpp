/*
 * Builds a text-to-image or image-to-image request, posts it to the media server and wraps the
 * reply. The checks run first and each one returns its error at once, so a refused request sends
 * nothing.
 */
#include "generation/image_generation.h"

#include <algorithm>

#include "model-install/catalogue.h"

namespace generation {

std::pair<std::string, json::Value> image_request_body(const ImageRequest& r) {
  json::Value body = json::Value::object();
  body["prompt"] = r.prompt;
  // Clamping never refuses a size: 100 by 5000 is sent as 256 by 1280.
  body["width"] = std::clamp(r.width, kImageMinSide, kImageMaxSide);
  body["height"] = std::clamp(r.height, kImageMinSide, kImageMaxSide);
  // Only presence counts, so an empty reference still goes to "/i2i"; without one, a given
  // strength is dropped.
  if (!r.reference_base64) return {"/t2i", std::move(body)};
  body["image_base64"] = *r.reference_base64;
  body["denoising_strength"] = json::number(static_cast<double>(r.strength.value_or(kDefaultDenoisingStrength)));
  return {"/i2i", std::move(body)};
}

json::Result<local_ai::GeneratedMedia> generate_image_on_device(local_ai::Services& s,
                                                                  const std::function<bool()>& image_gen_enabled,
                                                                  const ImageRequest& r) {
  if (!image_gen_enabled()) return json::Error{kImageGenTurnedOff};
  if (auto gate = model_install::require_local_model(s.models_dir, "flux_klein_4b", s.env, s.support.home); !gate)
    return json::Error{gate.error()};
  auto [path, body] = image_request_body(r);
  auto bytes = local_ai::post_media_server(s, path, body);
  if (!bytes) return json::Error{bytes.error()};
  return local_ai::make_media_payload(std::move(bytes).value(), "image/jpeg");
}

}  // namespace generation
