#pragma once
// The one road of every in-memory request of these services: header values checked before
// sending, replies capped, and the client's failure texts with any key in the address hidden.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "http-client/http.h"

namespace cloud_services::detail {

// Replies held in memory (pages, JSON, speech audio) never grow past this.
inline constexpr std::size_t kMaxReplyBytes = std::size_t{64} << 20;

struct Exchange {
  bool replied = false;  // a status line and headers arrived
  int status = 0;
  std::string headers;
  std::string body;
  // The client's one-line description when sending or reading failed (the key hidden).
  std::optional<std::string> error;
  bool ok() const { return !error; }
};

// The text of a refused header value.
inline constexpr const char* kInvalidHeaderValue = "invalid header value";

// False when a header value holds a control character (CR, LF, NUL…), which no header may carry.
bool valid_header_values(const http::Request& r);

// Sends r (refused with kInvalidHeaderValue when a header value is invalid, nothing sent) and
// keeps at most kMaxReplyBytes of the body; a longer body is a read failure.
Exchange exchange(http::Request r);

// text with the value of every "key=" query parameter replaced by "***".
std::string hide_query_key(std::string text);

// "{code} {reason}"
std::string status_text(int status);

}  // namespace cloud_services::detail
