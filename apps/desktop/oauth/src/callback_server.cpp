#include "oauth/callback_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "base/os_error.h"
#include "oauth/result_page.h"
#include "oauth/url.h"

namespace desktop::oauth {

namespace {

using Clock = std::chrono::steady_clock;

using base::os_error_text;

sockaddr_in loopback_address(std::uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Deciding a request.

CallbackDecision decide_callback(std::string_view target, std::string_view expected_state) {
  CallbackDecision d;
  auto url = parse_request_target(target);
  if (!url) return d;  // Drop
  if (url->path != "/callback") {
    d.kind = CallbackDecision::Kind::NotFound;
    return d;
  }
  std::optional<std::string> code, state, error;
  if (url->query) {
    for (auto& [key, value] : parse_form_urlencoded(*url->query)) {
      if (key == "code") {
        code = std::move(value);
      } else if (key == "state") {
        state = std::move(value);
      } else if (key == "error") {
        error = std::move(value);
      } else if (key == "error_description") {
        // A description means something only after the error it describes.
        if (error) *error = *error + " (" + value + ")";
      }
    }
  }
  // Only the attempt's own state decides: anything else on the loopback port (another local
  // process, a web page) could otherwise end every sign-in with a forged error or code.
  if (!error && !code) {
    d.kind = CallbackDecision::Kind::MissingCode;
  } else if (state.value_or(std::string()) != expected_state) {
    d.kind = CallbackDecision::Kind::StateMismatch;
  } else if (error) {
    d.kind = CallbackDecision::Kind::ProviderError;
    d.error = std::move(*error);
  } else {
    d.kind = CallbackDecision::Kind::Accepted;
    d.callback = OAuthCallback{std::move(*code), std::move(state).value_or(std::string())};
  }
  return d;
}

// ---------------------------------------------------------------------------------------------
// Sockets.

json::Result<LoopbackServer> LoopbackServer::listen(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return json::Error{os_error_text(errno)};
  sockaddr_in addr = loopback_address(port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0) {
    int err = errno;
    ::close(fd);
    return json::Error{os_error_text(err)};
  }
  socklen_t len = sizeof addr;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    int err = errno;
    ::close(fd);
    return json::Error{os_error_text(err)};
  }
  return LoopbackServer(fd, static_cast<std::uint16_t>(ntohs(addr.sin_port)));
}

LoopbackServer::LoopbackServer(LoopbackServer&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), port_(other.port_) {}

LoopbackServer& LoopbackServer::operator=(LoopbackServer&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
    port_ = other.port_;
  }
  return *this;
}

LoopbackServer::~LoopbackServer() { close(); }

void LoopbackServer::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// ---------------------------------------------------------------------------------------------
// The channel.

CallbackChannel::CallbackChannel() {
  stop_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stop_fd_ < 0) throw std::system_error(errno, std::system_category(), "eventfd");
}

CallbackChannel::~CallbackChannel() {
  if (stop_fd_ >= 0) ::close(stop_fd_);
}

bool CallbackChannel::claim() {
  std::lock_guard<std::mutex> lock(mu_);
  if (receiver_gone_ || claimed_) return false;
  claimed_ = true;
  return true;
}

void CallbackChannel::send(json::Result<OAuthCallback> message) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (receiver_gone_ || message_) return;  // nobody waits for it any more
    message_ = std::move(message);
  }
  cv_.notify_all();
}

void CallbackChannel::close_sender() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    sender_done_ = true;
  }
  cv_.notify_all();
}

bool CallbackChannel::stop_requested() const {
  std::lock_guard<std::mutex> lock(mu_);
  return stop_;
}

void CallbackChannel::request_stop() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (stop_) return;
    stop_ = true;
  }
  std::uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(stop_fd_, &one, sizeof one);
}

std::optional<json::Result<OAuthCallback>> CallbackChannel::receive_until(
    Clock::time_point deadline) {
  std::optional<json::Result<OAuthCallback>> out;
  {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait_until(lock, deadline, [&] { return message_.has_value() || sender_done_; });
    if (!message_ && claimed_) {
      // The server had already begun answering a decisive callback when the deadline came:
      // its page is on the way and its message follows within the write limit.
      cv_.wait(lock, [&] { return message_.has_value() || sender_done_; });
    }
    if (message_) {
      out = std::move(message_);
      message_.reset();
    }
    receiver_gone_ = true;
  }
  // With a message the server ends by itself once the tab has read its page; without one it
  // must not go on listening for an attempt that has been given up.
  if (!out) request_stop();
  return out;
}

// ---------------------------------------------------------------------------------------------
// The server thread.

namespace {

struct Connection {
  int fd = -1;
  std::string head;
  Clock::time_point arrived;
  Clock::time_point deadline;
  bool draining = false;  // answered; reading what the peer still sends until it closes
};

void close_connection(Connection& c) {
  if (c.fd >= 0) ::close(c.fd);
  c.fd = -1;
}

void set_blocking(int fd, bool blocking) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return;
  ::fcntl(fd, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK);
}

// Writes the whole answer, bounded by the write limit. A peer that went away is no error.
void write_answer(int fd, int status, std::string_view reason, std::string_view content_type,
                  std::string_view body, std::chrono::milliseconds limit) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
  out += "Content-Type: " + std::string(content_type) + "\r\n";
  out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  out += "Connection: close\r\n\r\n";
  out += body;
  set_blocking(fd, true);
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(limit.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>(limit.count() % 1000 * 1000);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  std::size_t sent = 0;
  while (sent < out.size()) {
    ssize_t n = ::send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  // Half-close: the peer sees the end of the answer; closing only after it has stopped
  // sending keeps unread bytes (a form body) from turning into a reset that loses the page.
  ::shutdown(fd, SHUT_WR);
  set_blocking(fd, false);
}

// The request target of a complete request head, or none when the head is not HTTP.
std::optional<std::string_view> request_target(std::string_view head) {
  while (head.starts_with("\r\n") || head.starts_with("\n")) {
    head.remove_prefix(head[0] == '\r' ? 2 : 1);
  }
  std::size_t eol = head.find('\n');
  std::string_view line = head.substr(0, eol);
  if (line.ends_with('\r')) line.remove_suffix(1);
  std::size_t sp1 = line.find(' ');
  if (sp1 == std::string_view::npos || sp1 == 0) return std::nullopt;
  std::size_t sp2 = line.find(' ', sp1 + 1);
  if (sp2 == std::string_view::npos || sp2 == sp1 + 1) return std::nullopt;
  if (line.find(' ', sp2 + 1) != std::string_view::npos) return std::nullopt;
  if (!line.substr(sp2 + 1).starts_with("HTTP/")) return std::nullopt;
  return line.substr(sp1 + 1, sp2 - sp1 - 1);
}

bool head_complete(std::string_view head) {
  return head.find("\r\n\r\n") != std::string_view::npos ||
         head.find("\n\n") != std::string_view::npos;
}

int poll_timeout_ms(const std::vector<Connection>& conns, Clock::time_point now) {
  if (conns.empty()) return -1;
  auto next = conns.front().deadline;
  for (const auto& c : conns) next = std::min(next, c.deadline);
  if (next <= now) return 0;
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(next - now).count();
  return static_cast<int>(std::min<long long>(ms, 60000));
}

class Server {
 public:
  Server(LoopbackServer server, std::string expected_state, CallbackChannel& channel,
         const ServeLimits& limits)
      : server_(std::move(server)),
        expected_(std::move(expected_state)),
        channel_(channel),
        limits_(limits) {}

  ~Server() {
    for (auto& c : conns_) close_connection(c);
    server_.close();
  }

  void run() {
    std::vector<pollfd> fds;
    while (!channel_.stop_requested()) {
      if (decided_ && conns_.empty()) return;
      fds.clear();
      fds.push_back({channel_.stop_fd(), POLLIN, 0});
      // Accepting goes on when full: a new connection closes the one that has waited longest.
      fds.push_back({decided_ ? -1 : server_.fd(), POLLIN, 0});
      for (const auto& c : conns_) fds.push_back({c.fd, POLLIN, 0});
      int ready = ::poll(fds.data(), fds.size(), poll_timeout_ms(conns_, Clock::now()));
      if (ready < 0) {
        if (errno == EINTR) continue;
        return;  // the server can deliver no more requests
      }
      if (fds[0].revents != 0) return;  // asked to stop
      if (fds[1].revents & (POLLERR | POLLHUP | POLLNVAL)) return;
      // Connections in order of arrival; each complete request is answered before the next.
      // Read before accepting, so that what has arrived is read before a newcomer can close it.
      for (std::size_t i = 0; i < conns_.size() && !channel_.stop_requested(); ++i) {
        if (fds.size() > i + 2 && fds[i + 2].fd == conns_[i].fd && fds[i + 2].revents != 0) {
          read_from(conns_[i]);
        }
      }
      if ((fds[1].revents & POLLIN) && !decided_) {
        if (!accept_some()) return;
      }
      expire();
    }
  }

 private:
  // Takes up to half the limit of the connections waiting, so that one taken in this round
  // cannot be closed for the room of others before its head is read.
  bool accept_some() {
    const std::size_t most = std::max<std::size_t>(1, limits_.max_connections / 2);
    for (std::size_t n = 0; n < most; ++n) {
      int fd = ::accept4(server_.fd(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) {
        switch (errno) {
          case EAGAIN:
          case EINTR:
          case ECONNABORTED:
          case EPROTO:
          case EPERM:
            return true;
          default:
            return false;
        }
      }
      make_room();
      Connection c;
      c.fd = fd;
      c.arrived = Clock::now();
      c.deadline = c.arrived + limits_.request_head_limit;
      conns_.push_back(std::move(c));
    }
    return true;
  }

  // At the limit, closes the connection that has waited longest for its head (else the oldest
  // answered one): slow or idle connections cannot keep a browser's redirect out. A closed one
  // stays in the list, unread, until expire() drops it, so the poll slots keep their order.
  void make_room() {
    std::size_t open = 0;
    Connection* oldest_waiting = nullptr;
    Connection* oldest_draining = nullptr;
    for (auto& c : conns_) {
      if (c.fd < 0) continue;
      ++open;
      Connection*& oldest = c.draining ? oldest_draining : oldest_waiting;
      if (!oldest || c.arrived < oldest->arrived) oldest = &c;
    }
    if (open < limits_.max_connections) return;
    if (Connection* c = oldest_waiting ? oldest_waiting : oldest_draining) close_connection(*c);
  }

  void read_from(Connection& c) {
    char buf[4096];
    for (;;) {
      ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      if (n <= 0) {  // the peer closed, or the connection failed
        close_connection(c);
        return;
      }
      if (c.draining) continue;
      c.head.append(buf, static_cast<std::size_t>(n));
      if (head_complete(c.head)) {
        answer(c);
        return;
      }
      if (c.head.size() > limits_.max_head_bytes) {
        close_connection(c);
        return;
      }
    }
  }

  void start_draining(Connection& c) {
    c.draining = true;
    c.head.clear();
    c.head.shrink_to_fit();
    c.deadline = Clock::now() + limits_.drain_limit;
  }

  void answer(Connection& c) {
    if (decided_) {  // the attempt is over; later requests get nothing
      close_connection(c);
      return;
    }
    auto target = request_target(c.head);
    if (!target) {
      close_connection(c);
      return;
    }
    CallbackDecision d = decide_callback(*target, expected_);
    using K = CallbackDecision::Kind;
    switch (d.kind) {
      case K::Drop:
        close_connection(c);
        return;
      case K::NotFound:
        write_answer(c.fd, 404, "Not Found", "text/plain; charset=UTF-8", "not found",
                     limits_.write_limit);
        start_draining(c);
        return;
      case K::MissingCode:
        write_answer(c.fd, 200, "OK", "text/plain; charset=UTF-8", "missing code",
                     limits_.write_limit);
        start_draining(c);
        return;
      case K::StateMismatch:
        write_answer(c.fd, 400, "Bad Request", "text/html; charset=utf-8",
                     oauth_state_mismatch_page(), limits_.write_limit);
        start_draining(c);
        return;
      case K::ProviderError:
      case K::Accepted:
        break;
    }
    decided_ = true;
    if (!channel_.claim()) {  // the waiting side gave up: this redirect belongs to no attempt
      close_connection(c);
      return;
    }
    std::string page;
    json::Result<OAuthCallback> message = json::Error{""};
    if (d.kind == K::ProviderError) {
      page = oauth_provider_error_page(d.error);
      message = json::Error{d.error};
    } else {
      page = oauth_result_page();
      message = std::move(d.callback);
    }
    // The page goes out first, so the tab shows it by the time the command answers.
    write_answer(c.fd, 200, "OK", "text/html; charset=utf-8", page, limits_.write_limit);
    channel_.send(std::move(message));
    start_draining(c);
  }

  void expire() {
    auto now = Clock::now();
    std::vector<Connection> kept;
    kept.reserve(conns_.size());
    for (auto& c : conns_) {
      // Once decided, only answered connections are kept, and only while they drain.
      if (c.fd >= 0 && (c.deadline <= now || (decided_ && !c.draining))) close_connection(c);
      if (c.fd >= 0) kept.push_back(std::move(c));
    }
    conns_ = std::move(kept);
  }

  LoopbackServer server_;
  std::string expected_;
  CallbackChannel& channel_;
  ServeLimits limits_;
  std::vector<Connection> conns_;
  bool decided_ = false;
};

}  // namespace

void serve_oauth_callback(LoopbackServer server, std::string expected_state,
                          CallbackChannel& channel, const ServeLimits& limits) {
  try {
    Server s(std::move(server), std::move(expected_state), channel, limits);
    s.run();
  } catch (...) {
    // Ends like a failed socket: the waiting side stops waiting and answers the time-out.
  }
  channel.close_sender();
}

json::Result<OAuthCallback> spawn_oauth_callback_server(LoopbackServer server,
                                                         std::string expected_state,
                                                         Clock::duration time_limit) {
  CallbackChannel channel;
  auto deadline = Clock::now() + time_limit;
  std::thread thread([&channel, srv = std::move(server), st = std::move(expected_state)]() mutable {
    serve_oauth_callback(std::move(srv), std::move(st), channel);
  });
  auto message = channel.receive_until(deadline);
  thread.join();
  if (!message) return json::Error{std::string(kSignInTimedOut)};
  return std::move(*message);
}

}  // namespace desktop::oauth
