/*
 * Sends one request and gathers the reply in memory, turning a failure into a text. Header checks
 * come first, then the send with a capped body, then the hiding of key values in the error text.
 */
#include "exchange.h"

namespace cloud_services::detail {

bool valid_header_values(const http::Request& r) {
  for (const auto& [name, value] : r.headers) {
    for (unsigned char c : value)
      if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
    for (unsigned char c : name)
      if (c <= 0x20 || c == ':' || c == 0x7f) return false;
  }
  return true;
}

Exchange exchange(http::Request r) {
  Exchange x;
  if (!valid_header_values(r)) {
    x.error = kInvalidHeaderValue;
    return x;
  }
  std::string body;
  bool too_long = false;
  http::BodySink sink = [&](std::string_view piece) {
    // The piece that would cross the limit is dropped whole; a body of exactly kMaxReplyBytes
    // still passes.
    if (body.size() + piece.size() > kMaxReplyBytes) {
      too_long = true;
      return false;
    }
    body.append(piece);
    return true;
  };
  http::Outcome out = http::Client().send(r, sink);
  // Copied before the outcome is judged, so a failed exchange also carries what the client
  // reported here.
  x.replied = out.headers_received;
  x.status = out.status;
  if (out.ok()) {
    x.headers = std::move(out.response->headers);
    x.body = std::move(body);
  } else {
    http::HttpError e = *out.error;
    // Stopping the sink is our own doing, so the flag makes it a body failure whatever kind the
    // client gave.
    if (too_long) e.kind = http::ErrorKind::Body;
    x.error = hide_query_key(e.text());
  }
  return x;
}

std::string hide_query_key(std::string text) {
  std::size_t at = 0;
  while ((at = text.find("key=", at)) != std::string::npos) {
    // Only a whole parameter name counts: ?key=abc&n=1 becomes ?key=***&n=1, while monkey=abc
    // stays.
    bool param = at > 0 && (text[at - 1] == '?' || text[at - 1] == '&');
    at += 4;
    if (!param) continue;
    std::size_t end = at;
    while (end < text.size() && text[end] != '&' && text[end] != ')' && text[end] != ' ' && text[end] != '#') ++end;
    text.replace(at, end - at, "***");
    at += 3;
  }
  return text;
}

std::string status_text(int status) { return std::to_string(status) + " " + std::string(http::reason_phrase(status)); }

}  // namespace cloud_services::detail
