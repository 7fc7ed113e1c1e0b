#pragma once
// The loopback server of one sign-in attempt: it receives the browser's redirect on
// 127.0.0.1, checks it against the attempt's state, shows the result page in the tab and hands
// the outcome to the waiting sign-in task.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "json/value.h"

namespace desktop::oauth {

inline constexpr std::chrono::seconds kSignInTimeLimit{300};
inline constexpr std::string_view kSignInTimedOut = "OAuth sign-in timed out. Please try again.";

// The code and state of an accepted callback.
struct OAuthCallback {
  std::string code;
  std::string state;
};

// What one request gets and what, if anything, ends the wait.
struct CallbackDecision {
  enum class Kind : std::uint8_t {
    Drop,           // the target is not a URL: no answer
    NotFound,       // 404 "not found"
    MissingCode,    // 200 "missing code"; keep waiting
    ProviderError,  // provider-error page; the error (with the right state) ends the wait
    StateMismatch,  // 400 state-mismatch page; keep waiting
    Accepted,       // accepted page; the callback ends the wait
  };
  Kind kind = Kind::Drop;
  std::string error;       // ProviderError: the error, with its description when one followed
  OAuthCallback callback;  // Accepted
};

// Decides one request target (path and query as sent); the method and body do not count.
// Order: neither code nor error is a missing code; then the state (absent is the empty text),
// compared byte for byte with the expected one; only a matching state decides, with its error
// when it has one, else its code.
CallbackDecision decide_callback(std::string_view target, std::string_view expected_state);

// A socket listening on 127.0.0.1:{port} (0: a free port the system picks; port() tells which).
// The socket is kept from the moment the port is chosen, so no other process can take the port
// in between. Move-only; closes itself.
class LoopbackServer {
 public:
  // Error: the system's text.
  static json::Result<LoopbackServer> listen(std::uint16_t port);

  LoopbackServer(LoopbackServer&& other) noexcept;
  LoopbackServer& operator=(LoopbackServer&& other) noexcept;
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;
  ~LoopbackServer();

  std::uint16_t port() const { return port_; }
  int fd() const { return fd_; }
  void close();

 private:
  LoopbackServer(int fd, std::uint16_t port) : fd_(fd), port_(port) {}
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// The one link between the server thread and the waiting task: at most one message, and a
// stop signal the other way.
class CallbackChannel {
 public:
  CallbackChannel();
  ~CallbackChannel();
  CallbackChannel(const CallbackChannel&) = delete;
  CallbackChannel& operator=(const CallbackChannel&) = delete;

  // Server side. claim() before answering a decisive request: false once the waiting side has
  // given up, so a late redirect is not told it signed in. After a true claim, send() once.
  bool claim();
  void send(json::Result<OAuthCallback> message);
  // The server thread has ended (with or without a message).
  void close_sender();
  // Readable once the waiting side wants the server to stop.
  int stop_fd() const { return stop_fd_; }
  bool stop_requested() const;

  // Waiting side: the message, or none when the deadline passed or the server ended without
  // one; then the server is asked to stop. After a message the server stops by itself.
  std::optional<json::Result<OAuthCallback>> receive_until(
      std::chrono::steady_clock::time_point deadline);
  void request_stop();

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::optional<json::Result<OAuthCallback>> message_;
  bool claimed_ = false;
  bool sender_done_ = false;
  bool receiver_gone_ = false;
  bool stop_ = false;
  int stop_fd_ = -1;  // eventfd
};

// Limits of one connection. A browser may open connections it never uses (pre-connects);
// they never hold up a real request, and are closed after request_head_limit. Past
// max_connections a new connection closes the one that has waited longest for its head, so
// slow clients can delay a redirect by one round, never keep it out.
struct ServeLimits {
  std::chrono::milliseconds request_head_limit{15000};
  std::chrono::milliseconds write_limit{5000};
  std::chrono::milliseconds drain_limit{1000};
  std::size_t max_connections = 16;
  std::size_t max_head_bytes = 64 * 1024;
};

// The server thread's body: answers requests one at a time until a decisive callback (sent on
// the channel after its page is written), a stop request, or a failed socket. Closes the
// server when it returns.
void serve_oauth_callback(LoopbackServer server, std::string expected_state,
                          CallbackChannel& channel, const ServeLimits& limits = {});

// Serves the attempt on a thread of its own and waits, on the monotonic clock, at most
// time_limit. The server is stopped and its thread joined before this returns, so no attempt
// outlives its answer. Errors: the provider's error, or the time-out text.
json::Result<OAuthCallback> spawn_oauth_callback_server(
    LoopbackServer server, std::string expected_state,
    std::chrono::steady_clock::duration time_limit = kSignInTimeLimit);

}  // namespace desktop::oauth
