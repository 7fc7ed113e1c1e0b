/*
 * Converts health replies between JSON and HealthStatus, and probes the /health address of servers
 * on the loopback interface. Both probes send the same request with the server token added. The
 * inference probe needs a 2xx status and a readable body, while the media probe is content with
 * 2xx headers.
 */
#include "local-ai/health.h"
#include "local-ai/server_token.h"

#include "http-client/http.h"
#include "json/parse.h"
#include "json/write.h"

namespace local_ai {

// The status and the two "loaded" flags for text and vision must be present. model_dir may be
// absent or null, text_model_ever_loaded may be absent, and unknown keys are ignored.
std::optional<HealthStatus> read_health_status(std::string_view body) {
  auto doc = json::Doc::parse(body);
  if (!doc || doc->root().kind() != json::Kind::Object) return std::nullopt;
  HealthStatus h;
  bool seen[5] = {false, false, false, false, false};
  bool bad = false;
  doc->root().each_member([&](std::string_view k, json::Node v, std::size_t) {
    static constexpr std::string_view keys[5] = {"status", "text_model_loaded", "vision_model_loaded", "model_dir",
                                                 "text_model_ever_loaded"};
    for (int i = 0; i < 5; ++i) {
      if (k != keys[i]) continue;
      // A repeated key spoils the whole body, so neither of two conflicting values is picked. The
      // fault is only noted here and acted on after the walk.
      if (seen[i]) bad = true;
      seen[i] = true;
      json::Kind kind = v.kind();
      switch (i) {
        case 0:
          if (kind != json::Kind::String) bad = true;
          else h.status = std::string(v.s());
          break;
        case 3:
          if (kind == json::Kind::String) h.model_dir = std::string(v.s());
          else if (kind != json::Kind::Null) bad = true;
          break;
        default: {
          if (kind != json::Kind::Bool) {
            bad = true;
            break;
          }
          bool b = v.b();
          (i == 1 ? h.text_model_loaded : i == 2 ? h.vision_model_loaded : h.text_model_ever_loaded) = b;
        }
      }
    }
  });
  if (bad || !seen[0] || !seen[1] || !seen[2]) return std::nullopt;
  return h;
}

std::string write_health_status(const HealthStatus& h) {
  std::string out;
  json::Writer w(out);
  w.open_object().key("status").str(h.status).key("text_model_loaded").boolean(h.text_model_loaded);
  w.key("vision_model_loaded").boolean(h.vision_model_loaded).key("model_dir");
  // An unset directory is written as null, which read_health_status reads back as unset.
  if (h.model_dir) w.str(*h.model_dir);
  else w.null();
  w.key("text_model_ever_loaded").boolean(h.text_model_ever_loaded).close_object();
  return w.out();
}

std::string health_url(std::uint16_t port) { return "http://127.0.0.1:" + std::to_string(port) + "/health"; }

namespace {
http::Outcome probe(std::uint16_t port, std::chrono::milliseconds limit) {
  http::Request r;
  r.url = health_url(port);
  r.timeout = limit;
  add_server_token(r, port);
  return http::Client::shared().send(std::move(r));
}
}  // namespace

std::optional<HealthStatus> probe_inference_health(std::uint16_t port, std::chrono::milliseconds limit) {
  auto out = probe(port, limit);
  // ok() is tested first because response is dereferenced right after it.
  if (!out.ok() || out.response->status < 200 || out.response->status > 299) return std::nullopt;
  return read_health_status(out.response->body);
}

bool probe_media_health(std::uint16_t port, std::chrono::milliseconds limit) {
  // The body is not looked at; a reply whose body is cut short still answered.
  auto out = probe(port, limit);
  return out.headers_received && out.status >= 200 && out.status <= 299;
}

}  // namespace local_ai
