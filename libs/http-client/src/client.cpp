/*
 * Carries out one HTTP exchange per call: get, post_json and the short send all end in the long
 * send, which sets up a libcurl handle, runs it to the end on the calling thread and turns the
 * result into an Outcome. While it runs, libcurl calls open_socket (for a checked request),
 * on_header and on_body, which share one Transfer on send's stack. Headers and body gather there,
 * and its headers_done flag later decides whether a failure counts as sending or as body. The
 * pointers in Transfer lead to send's own arguments, so they hold only until send returns.
 */
#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>

#include <cstring>

#include <mutex>

#include "http-client/http.h"

namespace http {
namespace {

// Must run before the first handle is made; call_once makes threads that send at the same time
// wait for it. Ignoring SIGPIPE applies to the whole process.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] {
    // A peer closing its end must end a transfer with an error, never the process.
    ::signal(SIGPIPE, SIG_IGN);
    curl_global_init(CURL_GLOBAL_DEFAULT);
  });
}

bool loopback_url(std::string_view url) {
  for (std::string_view p : {"http://127.0.0.1", "https://127.0.0.1", "http://localhost", "https://localhost"}) {
    // The character after the prefix must end the host, so localhost:8080 matches and localhost2
    // doesn't.
    if (url.substr(0, p.size()) == p && (url.size() == p.size() || url[p.size()] == ':' || url[p.size()] == '/'))
      return true;
  }
  return false;
}

struct Transfer {
  Response response;
  const std::function<bool(const PeerAddress&)>* peer_check = nullptr;
  std::optional<PeerAddress> refused_peer;
  const BodySink* sink = nullptr;
  const std::function<bool(const Response&)>* head = nullptr;
  bool head_seen = false;
  bool follow = false;
  bool headers_done = false;
  bool aborted = false;
};

bool has_location(std::string_view headers) {
  for (std::size_t at = 0; at < headers.size();) {
    std::size_t end = headers.find('\n', at);
    std::string_view line = headers.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    if (line.size() > 9) {
      bool match = true;
      // Setting bit 0x20 lowers ASCII letters, so L and l both match; the colon already has that
      // bit and stays as it is.
      for (std::size_t i = 0; i < 9 && match; ++i) match = (line[i] | 0x20) == "location:"[i];
      if (match) return true;
    }
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  return false;
}

// libcurl hands over one complete header line per call, not zero-terminated. Returning any other
// count than the one received makes it end the transfer with an error.
std::size_t on_header(char* data, std::size_t size, std::size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * n);
  if (line.substr(0, 5) == "HTTP/") {
    // A new status line: an interim or redirect reply's headers are not the final ones.
    t->response.headers.clear();
    t->headers_done = false;
    std::size_t sp = line.find(' ');
    // In "HTTP/1.1 404 Not Found" the three characters after the first space give 404; a line
    // without a space gives 0.
    t->response.status = sp == std::string_view::npos ? 0 : std::atoi(std::string(line.substr(sp + 1, 3)).c_str());
  }
  // The blank line closes a header block. A status below 200 is interim and doesn't count; with
  // redirects followed, a 302 with a Location is passed over, while a 304 without one is final.
  if (line == "\r\n" || line == "\n") {
    // A redirect that will be followed is not the reply: its head is neither reported nor judged.
    if (t->response.status >= 200 && !(t->follow && t->response.status / 100 == 3 && has_location(t->response.headers))) {
      t->headers_done = true;
      if (!t->head_seen) {
        t->head_seen = true;
        if (t->head && *t->head && !(*t->head)(t->response)) {
          t->aborted = true;
          // headers_done is already set here, so a refusal by head comes out as a Body error.
          return 0;
        }
      }
    }
  } else {
    t->response.headers.append(line);
  }
  return size * n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  t->headers_done = true;
  std::string_view piece(data, size * n);
  if (t->sink && *t->sink) {
    if (!(*t->sink)(piece)) {
      t->aborted = true;
      return 0;
    }
  } else {
    t->response.body.append(piece);
  }
  return size * n;
}

std::optional<PeerAddress> peer_of(const curl_sockaddr& a) {
  PeerAddress p;
  char text[INET6_ADDRSTRLEN] = {};
  if (a.family == AF_INET && a.addrlen >= sizeof(sockaddr_in)) {
    sockaddr_in in{};
    std::memcpy(&in, &a.addr, sizeof in);
    // bytes keeps network order, first octet first, which public_address relies on; the port is
    // turned into host order.
    std::memcpy(p.bytes.data(), &in.sin_addr, 4);
    p.port = ntohs(in.sin_port);
    ::inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
  } else if (a.family == AF_INET6 && a.addrlen >= sizeof(sockaddr_in6)) {
    sockaddr_in6 in{};
    std::memcpy(&in, &a.addr, sizeof in);
    std::memcpy(p.bytes.data(), &in.sin6_addr, 16);
    p.port = ntohs(in.sin6_port);
    p.v6 = true;
    ::inet_ntop(AF_INET6, &in.sin6_addr, text, sizeof text);
  } else {
    return std::nullopt;  // not an IP address: nothing to judge it by
  }
  p.ip = text;
  return p;
}

// Every connection of a checked request passes here, redirects included, with the address
// the socket will be connected to: the check sees what is connected, not what a name gave.
curl_socket_t open_socket(void* user, curlsocktype, curl_sockaddr* address) {
  auto* t = static_cast<Transfer*>(user);
  if (t->peer_check && *t->peer_check) {
    auto peer = peer_of(*address);
    // An address that isn't IP is refused as well, but leaves no refused_peer. After
    // CURL_SOCKET_BAD libcurl may still try the name's next address, which passes through here
    // again.
    if (!peer || !(*t->peer_check)(*peer)) {
      if (peer) t->refused_peer = *peer;
      return CURL_SOCKET_BAD;
    }
  }
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// The one place where libcurl's results become the kinds of failure users see: before a reply
// began, sending failed; after it began, the body failed.
ErrorKind kind_of(CURLcode, bool headers_received) {
  // The libcurl code plays no part: a time-out while connecting gives Request, the same time-out
  // halfway through the body gives Body.
  return headers_received ? ErrorKind::Body : ErrorKind::Request;
}

}  // namespace

bool public_address(const PeerAddress& a) {
  const auto& b = a.bytes;
  auto v4 = [](const std::uint8_t* q) {
    if (q[0] == 0 || q[0] == 10 || q[0] == 127) return false;             // unspecified, private, loopback
    if (q[0] == 169 && q[1] == 254) return false;                          // link-local
    // The mask tests a /12 range: a second octet of 20 (0x14) leaves 16 and is private, 32 (0x20)
    // leaves 32 and is not.
    if (q[0] == 172 && (q[1] & 0xf0) == 16) return false;                  // private
    if (q[0] == 192 && q[1] == 168) return false;                          // private
    if (q[0] == 100 && (q[1] & 0xc0) == 64) return false;                  // shared (carrier) space
    return true;
  };
  if (!a.v6) return v4(b.data());
  static const std::uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  // Tested before the IPv6 rules: a mapped loopback address matches none of them and would
  // otherwise count as public.
  if (std::memcmp(b.data(), kMapped, 12) == 0) return v4(b.data() + 12);
  bool zero_head = true;
  for (int i = 0; i < 15; ++i) zero_head = zero_head && b[i] == 0;
  if (zero_head && (b[15] == 0 || b[15] == 1)) return false;  // :: and ::1
  if ((b[0] & 0xfe) == 0xfc) return false;                     // unique local
  if (b[0] == 0xfe && (b[1] & 0xc0) == 0x80) return false;     // link-local
  return true;
}

Client& Client::shared() {
  static Client client;
  return client;
}

Outcome Client::send(Request r, const BodySink& sink) const { return send(std::move(r), {}, sink); }

Outcome Client::send(Request r, const std::function<bool(const Response&)>& head, const BodySink& sink) const {
  global_init();
  // Defaults fill what the request leaves open, so an unset timeout means no limit only when the
  // client has no default either.
  if (!r.timeout) r.timeout = defaults_.timeout;
  if (r.user_agent.empty()) r.user_agent = defaults_.user_agent;
  Outcome out;
  CURL* h = curl_easy_init();
  if (!h) {
    out.error = HttpError{ErrorKind::Request, r.url};
    return out;
  }
  Transfer t;
  t.sink = &sink;
  t.head = &head;
  t.follow = r.max_redirects > 0;
  if (r.peer_check) {
    t.peer_check = &r.peer_check;
    curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, open_socket);
    curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, &t);
    // Without this, a proxy set in the environment would be the address checked, instead of the
    // destination's.
    curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
  }
  curl_easy_setopt(h, CURLOPT_URL, r.url.c_str());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // A developer's proxy settings must never divert a call to a local service.
  if (loopback_url(r.url)) curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
  if (r.max_redirects > 0) {
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, r.max_redirects);
  }
  if (r.timeout) curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(r.timeout->count()));
  if (r.connect_timeout) curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(r.connect_timeout->count()));
  if (r.low_speed_bytes > 0 && r.low_speed_seconds > 0) {
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, r.low_speed_bytes);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, r.low_speed_seconds);
  }
  if (r.http1_only) curl_easy_setopt(h, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  if (!r.user_agent.empty()) curl_easy_setopt(h, CURLOPT_USERAGENT, r.user_agent.c_str());
  if (r.method == "GET") {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else if (r.method == "HEAD") {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else {
    // For PUT or DELETE, CUSTOMREQUEST changes only the verb; the POST option is what makes
    // libcurl send the body. A body set on a GET or HEAD request is not sent.
    if (r.method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, r.method.c_str());
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    // libcurl keeps this pointer without copying, so r.body must stay unchanged until
    // curl_easy_perform returns. The explicit size lets the body contain zero bytes.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, r.body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
  }
  curl_slist* headers = nullptr;
  for (const auto& [k, v] : r.headers) headers = curl_slist_append(headers, (k + ": " + v).c_str());
  headers = curl_slist_append(headers, "Expect:");  // no 100-continue round trip
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);

  CURLcode rc = curl_easy_perform(h);
  out.headers_received = t.headers_done;
  out.status = t.response.status;
  // A refused address matters only when no other address of the name was connected instead.
  if (rc != CURLE_OK) out.refused_peer = t.refused_peer;
  if (rc == CURLE_OK) {
    long code = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
    curl_off_t len = -1;
    curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &len);
    t.response.status = static_cast<int>(code);
    t.response.content_length = len > 0 ? static_cast<std::uint64_t>(len) : 0;
    out.status = t.response.status;
    out.headers_received = true;
    out.response = std::move(t.response);
  } else {
    out.error = HttpError{kind_of(rc, t.headers_done), r.url};
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(h);
  return out;
}

Outcome Client::get(std::string url) const {
  Request r;
  r.url = std::move(url);
  return send(std::move(r));
}

// A timeout of none falls back to the client's default in send.
Outcome Client::post_json(std::string url, std::string body, std::optional<std::chrono::milliseconds> timeout) const {
  Request r;
  r.method = "POST";
  r.url = std::move(url);
  r.body = std::move(body);
  r.timeout = timeout;
  r.headers.emplace_back("Content-Type", "application/json");
  return send(std::move(r));
}

}  // namespace http
