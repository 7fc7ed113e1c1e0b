#pragma once
// What every request to the inference server shares: its URLs, one fresh client per exchange,
// the status and body texts that error messages carry, and the reading of reply records.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "http-client/http.h"
#include "json/json.h"

namespace local_ai {

inline constexpr const char* kDecodeError = "error decoding response body";

// "http://127.0.0.1:{port}{path}"
std::string inference_url(std::uint16_t port, std::string_view path);

inline bool is_2xx(int status) { return status >= 200 && status <= 299; }

// "500 Internal Server Error", "599 <unknown status code>".
std::string status_with_reason(int status);

// The reply body as text, decoded by the charset its Content-Type declares (UTF-8 when none);
// sequences that do not decode are replaced by U+FFFD.
std::string reply_body_text(const http::Response& r);

// One POST with a JSON body and its own client, bounded over the whole exchange.
http::Outcome post_inference(std::uint16_t port, std::string_view path, std::string body,
                             std::chrono::milliseconds timeout);

// Reads a reply record from the whole body: any fault is the client's decode error.
template <class F>
auto read_reply(std::string_view body, F&& reader) -> json::Result<std::invoke_result_t<F&, json::Node, json::Ctx>> {
  auto r = json::read_text(body, reader);
  if (!r) return json::Error{kDecodeError};
  return r;
}

}  // namespace local_ai
