/*
 * Posts JSON to the local media server and starts that server first when its health probe gets no
 * answer. ensure_media_server returns nothing once the server is ready and an error text
 * otherwise; only then does the body go out, and the reply or the failure becomes a Result. The
 * two public post functions differ in where their timeout comes from and in how they word an error
 * status.
 */
#include "local-ai/media_client.h"
#include "base/text.h"
#include "local-ai/server_token.h"

#include <thread>

#include "http-client/http.h"
#include "json/parse.h"
#include "json/write.h"
#include "local-ai/health.h"
#include "local-ai/sidecar_launch.h"

namespace local_ai {

std::optional<std::string> ensure_media_server(Services& s) {
  const Timings& t = s.timings();
  if (probe_media_health(s.media_port, t.health_probe_timeout)) return std::nullopt;
  if (s.shutting_down.load()) return std::string("App is shutting down");
  {
    // The lock covers the check, the spawn and the store, so two callers at once cannot start two
    // servers: the second finds the slot filled and goes straight to the wait below.
    std::lock_guard<std::mutex> hold(s.media_child.mutex);
    if (collect_exited(s.media_child, s)) {
      auto child = spawn_media_server(s);
      if (!child) return child.error();
      s.media_child.entry = SlotEntry{std::move(child).value(), std::chrono::steady_clock::now()};
      s.log().line_out("[zephrak] Media server started on demand (port " + std::to_string(s.media_port) + ")");
    }
  }
  // The slot is unlocked by now, so a shutdown can take the child while this loop waits.
  for (int i = 0; i < t.media_ready_attempts; ++i) {
    std::this_thread::sleep_for(t.media_ready_pause);
    if (probe_media_health(s.media_port, t.health_probe_timeout)) return std::nullopt;
  }
  return "Media server did not become ready on port " + std::to_string(s.media_port);
}

std::chrono::seconds media_post_timeout(std::string_view path, const Timings& t) {
  // Only the first four characters count: "/t2i/x" gets the long limit, "/health" the short one.
  bool image = path.size() >= 4 && (path.substr(0, 4) == "/t2i" || path.substr(0, 4) == "/i2i");
  return image ? t.media_long_timeout : t.media_short_timeout;
}

namespace {
http::Outcome post(Services& s, std::string_view path, const json::Value& body, std::chrono::milliseconds limit) {
  std::string url = "http://127.0.0.1:" + std::to_string(s.media_port) + std::string(path);
  return post_local_json(s.media_port, std::move(url), json::to_text(body), limit);
}
}  // namespace

json::Result<std::string> post_media_server(Services& s, std::string_view path, const json::Value& body) {
  if (auto e = ensure_media_server(s)) return json::Error{*e};
  auto out = post(s, path, body, media_post_timeout(path, s.timings()));
  std::string url = "http://127.0.0.1:" + std::to_string(s.media_port) + std::string(path);
  // An error status decides before the body, which is not needed then.
  if (out.headers_received)
    if (auto st = http::status_error(out.status, url)) return json::Error{"Media server error: " + st->text()};
  // The headers tell two failures apart: with them the answer began but its body could not be
  // read, without them no answer came.
  if (!out.ok()) {
    if (out.headers_received) return json::Error{"Failed to read response: " + out.error->text()};
    return json::Error{"Media server request failed: " + out.error->text()};
  }
  return std::move(out.response->body);
}

// Tries three sources in order: a non-empty string "detail" in a JSON object, the trimmed body,
// then the status. An empty detail skips the body as well, so {"detail":""} with status 500 gives
// a text that begins "Media server error: HTTP 500" rather than the raw JSON.
std::string media_json_error_text(int status, std::string_view body) {
  auto doc = json::Doc::parse(body);
  bool fallback = false;
  if (doc && doc->root().kind() == json::Kind::Object) {
    if (auto d = doc->root().find("detail"); d && d->kind() == json::Kind::String) {
      if (!d->s().empty()) return std::string(d->s());
      fallback = true;
    }
  }
  if (!fallback) {
    std::string text(body);
    if (!base::valid_utf8(text)) text = path_text(std::filesystem::path(text));
    std::string_view trimmed = base::trim_white_space(text);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return "Media server error: HTTP " + std::to_string(status) + " " + std::string(http::reason_phrase(status));
}

json::Result<std::string> post_media_server_json(Services& s, std::string_view path, const json::Value& body,
                                                   std::uint64_t timeout_seconds) {
  if (auto e = ensure_media_server(s)) return json::Error{*e};
  auto out = post(s, path, body, std::chrono::seconds(timeout_seconds));
  if (!out.ok()) {
    if (out.headers_received) return json::Error{"Failed to read response: " + out.error->text()};
    return json::Error{"Media server request failed: " + out.error->text()};
  }
  // Statuses outside 200 to 299 become errors, redirects included.
  if (out.response->status >= 200 && out.response->status <= 299) return std::move(out.response->body);
  return json::Error{media_json_error_text(out.response->status, out.response->body)};
}

GeneratedMedia make_media_payload(std::string bytes, std::string content_type) {
  return GeneratedMedia{http::base64_encode(bytes), std::move(content_type)};
}

}  // namespace local_ai
