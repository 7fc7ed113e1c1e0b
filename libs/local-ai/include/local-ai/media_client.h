#pragma once
// The back end's client of the media server: the on-demand start and the two POST forms.

#include <cstdint>
#include <string>

#include "json/value.h"
#include "local-ai/services.h"

namespace local_ai {

// Probe; else "App is shutting down" when exiting; else, under the media slot's lock only, a
// child found exited is collected and a new one started ("[zephrak] Media server started on
// demand (port {})"; a running child is left running); then up to 30 probes 1 s apart:
// "Media server did not become ready on port {}".
std::optional<std::string> ensure_media_server(Services& s);

// 900 s for a path that starts with "/t2i" or "/i2i", else 120 s.
std::chrono::seconds media_post_timeout(std::string_view path, const Timings& t);

// POST the object (keys in ascending byte order) to the path; 400-599: "Media server error: {}"
// with the client's status text; transport: "Media server request failed: {}"; body:
// "Failed to read response: {}".
json::Result<std::string> post_media_server(Services& s, std::string_view path, const json::Value& body);

// As above with the caller's time-out; the body is read first and any non-2xx status fails
// with its "detail" text, else the trimmed body, else "Media server error: HTTP {code} {reason}".
json::Result<std::string> post_media_server_json(Services& s, std::string_view path, const json::Value& body,
                                                   std::uint64_t timeout_seconds);

// The error text of a non-2xx JSON reply.
std::string media_json_error_text(int status, std::string_view body);

struct GeneratedMedia {
  std::string data;  // base64
  std::string content_type;
};
GeneratedMedia make_media_payload(std::string bytes, std::string content_type);

}  // namespace local_ai
