#pragma once
// One HTTP exchange per call: a fresh libcurl handle each time (no connection reuse), with the
// one-line failure descriptions that the services show to users.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace http {

// An address a connection is about to be opened to: the numeric IP text and the port.
struct PeerAddress {
  std::string ip;  // "203.0.113.5", "2001:db8::1"
  std::uint16_t port = 0;
  bool v6 = false;
  std::array<std::uint8_t, 16> bytes{};  // the address, IPv4 in the first four
};

// Whether an address is a public one: not loopback, private (10/8, 172.16/12, 192.168/16,
// 100.64/10, fc00::/7), link-local (169.254/16, fe80::/10) or unspecified (0.0.0.0/8, ::);
// an IPv4 address inside IPv6 (::ffff:a.b.c.d) is judged as itself.
bool public_address(const PeerAddress& a);

struct Request {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;  // sent in this order
  std::string body;
  // Total limit, from connecting until the body is read; none: no limit.
  std::optional<std::chrono::milliseconds> timeout;
  std::optional<std::chrono::milliseconds> connect_timeout;
  bool http1_only = false;
  std::string user_agent;
  long max_redirects = 0;  // 0: a redirect is answered as it is
  // A transfer slower than low_speed_bytes per second for low_speed_seconds is aborted (0: never).
  long low_speed_bytes = 0;
  long low_speed_seconds = 0;
  // Asked before every connection the request opens (the first address and each redirect's)
  // with the address about to be connected; answering false refuses that connection, and the
  // exchange fails as a Request error with `refused_peer` set. A checked request goes direct,
  // never through a proxy, so that the address checked is the one connected.
  std::function<bool(const PeerAddress&)> peer_check;
};

enum class ErrorKind {
  Request,  // "error sending request": no connection, refused, time-out before a reply
  Body,     // "request or response body error": the transfer broke after the reply began
  Decode,   // "error decoding response body"
  Status,   // a 4xx or 5xx status turned into an error
};

struct HttpError {
  ErrorKind kind = ErrorKind::Request;
  std::string url;  // empty: the failure names no request
  int status = 0;   // for Status
  std::string text() const;
};

struct Response {
  int status = 0;
  // The final response's header lines (a new status line starts them again).
  std::string headers;
  // The Content-Length of the reply; 0 when absent or unknown.
  std::uint64_t content_length = 0;
  std::string body;  // empty when the body went to a sink
  std::string_view reason() const;
};

struct Outcome {
  std::optional<Response> response;  // the reply when the exchange completed
  std::optional<HttpError> error;    // set exactly when response is not
  bool headers_received = false;     // a status line and headers arrived (even if the body failed)
  std::optional<PeerAddress> refused_peer;  // the address that peer_check refused
  int status = 0;                    // the status seen, also when the body failed
  bool ok() const { return response.has_value(); }
};

// Gets each piece of the body as it arrives; answering false aborts the transfer (a Body error).
using BodySink = std::function<bool(std::string_view)>;

class Client {
 public:
  // Settings applied to every request of this client that does not set its own.
  struct Defaults {
    std::optional<std::chrono::milliseconds> timeout;
    std::string user_agent;
  };
  Client() = default;
  explicit Client(Defaults d) : defaults_(std::move(d)) {}
  // The process-wide client with default settings, built on first use.
  static Client& shared();

  Outcome send(Request request, const BodySink& sink = {}) const;
  // As send, with head called once with the final reply's status and headers as soon as they
  // have arrived, before any of its body reaches sink; answering false aborts the transfer.
  Outcome send(Request request, const std::function<bool(const Response&)>& head, const BodySink& sink) const;
  Outcome get(std::string url) const;
  Outcome post_json(std::string url, std::string body, std::optional<std::chrono::milliseconds> timeout) const;

 private:
  Defaults defaults_;
};

// The standard reason phrase of a status code; "<unknown status code>" for a code without one.
std::string_view reason_phrase(int status);

// The status error of a 4xx/5xx reply, none otherwise.
std::optional<HttpError> status_error(int status, std::string_view url);

// RFC 3986: every byte except ALPHA / DIGIT / "-" / "." / "_" / "~" becomes %XX.
std::string percent_encode(std::string_view s);
// application/x-www-form-urlencoded: as above, with a space as "+" and "*" kept.
std::string form_urlencode(std::string_view s);
std::string form_body(const std::vector<std::pair<std::string, std::string>>& fields);
// RFC 4648 section 4, "=" padding, no line breaks.
std::string base64_encode(std::string_view bytes);

}  // namespace http
