#pragma once
// The sidecars' health endpoints and the inference server's health record.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace local_ai {

struct HealthStatus {
  std::string status;
  bool text_model_loaded = false;
  bool vision_model_loaded = false;
  std::optional<std::string> model_dir;
  bool text_model_ever_loaded = false;
};

// status, text_model_loaded and vision_model_loaded required; model_dir string or null
// (absent: null); text_model_ever_loaded absent: false; other keys ignored; a repeated key, a
// wrong type or trailing text: none.
std::optional<HealthStatus> read_health_status(std::string_view body);
// All five keys in that order, model_dir null when absent.
std::string write_health_status(const HealthStatus& h);

// GET http://127.0.0.1:{port}/health through the shared client, bounded by limit (a slower
// answer counts as none): the record of a 2xx reply whose whole body reads, else none.
std::optional<HealthStatus> probe_inference_health(std::uint16_t port, std::chrono::milliseconds limit);
// The same request on the media port: true for any 2xx reply.
bool probe_media_health(std::uint16_t port, std::chrono::milliseconds limit);
inline bool probe_media_server_health(std::uint16_t port, std::chrono::milliseconds limit) {
  return probe_media_health(port, limit);
}

std::string health_url(std::uint16_t port);

}  // namespace local_ai
