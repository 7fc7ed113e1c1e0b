/*
 * Builds loopback URLs, posts JSON to the inference server and turns reply bodies into UTF-8 text.
 * reply_body_text chooses the conversion from the charset named in the reply headers.
 */
#include "local-ai/inference_http.h"
#include "base/text.h"
#include "local-ai/server_token.h"

#include <algorithm>
#include <cctype>


namespace local_ai {

std::string inference_url(std::uint16_t port, std::string_view path) {
  return "http://127.0.0.1:" + std::to_string(port) + std::string(path);
}

std::string status_with_reason(int status) {
  return std::to_string(status) + " " + std::string(http::reason_phrase(status));
}

namespace {
std::string lower(std::string_view s) {
  std::string out(s);
  // The unsigned char parameter matters: tolower is undefined for the negative values a plain char
  // can hold.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// The charset parameter of the reply's Content-Type, lower-cased; empty when none.
std::string declared_charset(std::string_view headers) {
  std::string h = lower(headers);
  std::size_t at = 0;
  while ((at = h.find("content-type:", at)) != std::string::npos) {
    // Counts only at the start of a line, so a header such as X-Content-Type is passed over.
    if (at != 0 && h[at - 1] != '\n') {
      ++at;
      continue;
    }
    std::size_t end = h.find('\n', at);
    std::string line = h.substr(at, end == std::string::npos ? std::string::npos : end - at);
    std::size_t cs = line.find("charset=");
    if (cs == std::string::npos) return {};
    std::string v = line.substr(cs + 8);
    // With charset="Latin1"; x=1 the lower-cased value loses its quotes and spaces to become
    // latin1;x=1, and the cut at ';' leaves latin1.
    v.erase(std::remove_if(v.begin(), v.end(), [](char c) { return c == '"' || c == '\r' || c == ' '; }), v.end());
    if (auto semi = v.find(';'); semi != std::string::npos) v.resize(semi);
    return v;
  }
  return {};
}

std::string latin1_to_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      // A Latin-1 byte equals its code point, so two UTF-8 bytes are enough: 0xE9 becomes 0xC3
      // 0xA9.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}
}  // namespace

std::string reply_body_text(const http::Response& r) {
  std::string cs = declared_charset(r.headers);
  if (cs == "iso-8859-1" || cs == "latin1" || cs == "latin-1" || cs == "us-ascii")
    return latin1_to_utf8(r.body);
  // Any other charset, or none, is read as UTF-8, with a lossy conversion for invalid bytes.
  return base::utf8_lossy(r.body);
}

http::Outcome post_inference(std::uint16_t port, std::string_view path, std::string body,
                             std::chrono::milliseconds timeout) {
  return post_local_json(port, inference_url(port, path), std::move(body), timeout);
}

}  // namespace local_ai
