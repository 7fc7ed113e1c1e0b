#include <gtest/gtest.h>

#include <poll.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "oauth/callback_server.h"
#include "oauth/result_page.h"
#include "oauth_test_client.h"

namespace desktop::oauth {
namespace {

using namespace std::chrono_literals;
using oauth_test::get;
using oauth_test::listening;
using oauth_test::raw_request;
using oauth_test::Reply;

constexpr const char* kState = "abcdefghijklmnopqrstuvwxyz012345";

LoopbackServer listen_free() {
  auto server = LoopbackServer::listen(0);
  EXPECT_TRUE(server.ok()) << server.error();
  EXPECT_NE(server->port(), 0);
  return std::move(*server);
}

// Runs the wait on a thread of its own, so the test can play the browser.
struct Attempt {
  std::uint16_t port;
  std::future<json::Result<OAuthCallback>> result;
};

Attempt start(std::chrono::steady_clock::duration limit = 20s) {
  LoopbackServer server = listen_free();
  std::uint16_t port = server.port();
  auto fut = std::async(std::launch::async, [s = std::move(server), limit]() mutable {
    return spawn_oauth_callback_server(std::move(s), kState, limit);
  });
  return Attempt{port, std::move(fut)};
}

bool has_header(const Reply& r, const std::string& line) {
  return r.head.find("\r\n" + line + "\r\n") != std::string::npos ||
         r.head.ends_with("\r\n" + line);
}

TEST(OAuthCallbackServer, NonCallbackRequestsKeepTheAttemptWaiting) {
  Attempt a = start();
  auto icon = get(a.port, "/favicon.ico");
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->status, 404);
  EXPECT_EQ(icon->body, "not found");
  EXPECT_TRUE(has_header(*icon, "Content-Type: text/plain; charset=UTF-8"));

  for (const char* target : {"/callback", "/callback?state=abcdefghijklmnopqrstuvwxyz012345"}) {
    auto missing = get(a.port, target);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 200);
    EXPECT_EQ(missing->body, "missing code");
    EXPECT_TRUE(has_header(*missing, "Content-Type: text/plain; charset=UTF-8"));
  }

  // A form post carries its values in the body, which is never read.
  std::string body = "code=c1&state=" + std::string(kState);
  auto post = raw_request(a.port, "POST /callback HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                  "Content-Type: application/x-www-form-urlencoded\r\n"
                                  "Content-Length: " +
                                      std::to_string(body.size()) + "\r\n\r\n" + body);
  ASSERT_TRUE(post);
  EXPECT_EQ(post->body, "missing code");

  // Not HTTP at all: dropped without an answer, and the server goes on.
  EXPECT_FALSE(raw_request(a.port, "hello\r\n\r\n"));
  EXPECT_EQ(a.result.wait_for(0ms), std::future_status::timeout);

  auto ok = get(a.port, "/callback?code=4%2F0A+x&state=" + std::string(kState));
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
  EXPECT_TRUE(has_header(*ok, "Content-Type: text/html; charset=utf-8"));
  EXPECT_EQ(ok->body, oauth_result_page());
  auto r = a.result.get();
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->code, "4/0A x");
  EXPECT_EQ(r->state, kState);
  // The server is closed once the command has its answer.
  EXPECT_FALSE(listening(a.port));
}

// Another local process or a web page can reach the port, but without the attempt's state it
// can neither cancel the sign-in nor slip in a code: it gets a 400 page and the wait goes on.
TEST(OAuthCallbackServer, WrongOrMissingStatesDoNotEndTheWait) {
  Attempt a = start();
  for (const std::string& target : std::vector<std::string>{"/callback?code=c", "/callback?code=c&state=other",
                             "/callback?error=access_denied", "/callback?error=x&state=other",
                             "/callback?error=x&code=c&state=" + std::string(kState) + "x"}) {
    auto reply = get(a.port, target);
    ASSERT_TRUE(reply) << target;
    EXPECT_EQ(reply->status, 400) << target;
    EXPECT_EQ(reply->body, oauth_state_mismatch_page()) << target;
    EXPECT_EQ(a.result.wait_for(0ms), std::future_status::timeout) << target;
  }
  auto ok = get(a.port, "/callback?code=real&state=" + std::string(kState));
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->body, oauth_result_page());
  auto r = a.result.get();
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->code, "real");
}

TEST(OAuthCallbackServer, DecisiveFailuresShowTheirPage) {
  struct Case {
    std::string target, error, page;
  } cases[] = {
      {"/callback?error=access_denied&error_description=User%20cancelled&code=c&state=" +
           std::string(kState),
       "access_denied (User cancelled)", oauth_provider_error_page("access_denied (User cancelled)")},
  };
  for (const auto& c : cases) {
    Attempt a = start();
    auto reply = get(a.port, c.target);
    ASSERT_TRUE(reply) << c.target;
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->body, c.page);
    auto r = a.result.get();
    ASSERT_FALSE(r.ok()) << c.target;
    EXPECT_EQ(r.error(), c.error);
    EXPECT_FALSE(listening(a.port));
  }
}

TEST(OAuthCallbackServer, ProviderErrorMarkupIsShownAsText) {
  Attempt a = start();
  auto reply = get(a.port, "/callback?error=%3Cscript%3Ealert(1)%3C%2Fscript%3E%22%27%26&state=" +
                               std::string(kState));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body.find("<script>alert"), std::string::npos);
  EXPECT_NE(reply->body.find("Provider returned: &lt;script&gt;alert(1)&lt;/script&gt;"
                             "&quot;&#39;&amp;"),
            std::string::npos);
  auto r = a.result.get();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "<script>alert(1)</script>\"'&");
}

TEST(OAuthCallbackServer, AnIdleConnectionDoesNotBlockTheRedirect) {
  LoopbackServer server = listen_free();
  std::uint16_t port = server.port();
  CallbackChannel channel;
  ServeLimits limits;
  // No head runs out of time during the test: a server that waited for one of them before the
  // browser's would leave the redirect unanswered past the client's 10 s, however busy the machine.
  limits.request_head_limit = 120s;
  std::thread serving([&] { serve_oauth_callback(std::move(server), kState, channel, limits); });
  // A browser's speculative connection that never sends a request.
  int idle = oauth_test::connect_loopback(port);
  ASSERT_GE(idle, 0);
  // A request sent in pieces, slowly, on a second connection.
  int slow = oauth_test::connect_loopback(port);
  ASSERT_GE(slow, 0);
  ASSERT_TRUE(oauth_test::send_all(slow, "GET /favicon.ico HTTP/1.1\r\n"));
  auto ok = get(port, "/callback?code=c&state=" + std::string(kState));
  auto r = channel.receive_until(std::chrono::steady_clock::now() + 20s);
  channel.request_stop();
  serving.join();
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->body, oauth_result_page());
  ASSERT_TRUE(r && r->ok());
  // The decided attempt closes the others instead of waiting for them.
  EXPECT_FALSE(oauth_test::read_reply(idle));
  ::close(idle);
  ::close(slow);
}

// Connections that begin a head and never end it, reconnected as soon as the server closes one
// (another local program holding the port), for as long as the test lasts; at most `reconnects`
// new ones in all.
class SlowClients {
 public:
  SlowClients(std::uint16_t port, std::size_t count, std::size_t reconnects) : port_(port), left_(reconnects) {
    for (std::size_t i = 0; i < count; ++i) fds_.push_back(open_one());
    thread_ = std::thread([this] { churn(); });
  }
  ~SlowClients() {
    stop_ = true;
    thread_.join();
    for (int fd : fds_)
      if (fd >= 0) ::close(fd);
  }
 private:
  int open_one() {
    int fd = oauth_test::connect_loopback(port_);
    if (fd >= 0) oauth_test::send_all(fd, "GET /favicon.ico HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    return fd;
  }
  void churn() {
    while (!stop_) {
      std::vector<pollfd> p;
      for (int fd : fds_) p.push_back({fd, POLLIN, 0});
      if (::poll(p.data(), p.size(), 20) <= 0) continue;
      for (std::size_t i = 0; i < p.size(); ++i) {
        if (p[i].revents == 0) continue;
        char c;
        if (::recv(fds_[i], &c, 1, MSG_DONTWAIT) > 0) continue;
        ::close(fds_[i]);
        fds_[i] = left_ > 0 && !stop_ ? (--left_, open_one()) : -1;
      }
    }
  }
  std::uint16_t port_;
  std::size_t left_;
  std::vector<int> fds_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(OAuthCallbackServer, SlowConnectionsPastTheLimitDoNotKeepTheRedirectOut) {
  LoopbackServer server = listen_free();
  std::uint16_t port = server.port();
  CallbackChannel channel;
  ServeLimits limits;
  limits.request_head_limit = 120s;  // no slow head runs out of time during the test
  std::thread serving([&] { serve_oauth_callback(std::move(server), kState, channel, limits); });
  std::optional<oauth_test::Reply> ok;
  {
    // Half again as many as the server holds: the rest wait in the listening queue, before the browser.
    SlowClients slow(port, limits.max_connections * 3 / 2, 400);
    ok = get(port, "/callback?code=c&state=" + std::string(kState));
  }
  auto r = channel.receive_until(std::chrono::steady_clock::now() + 20s);
  channel.request_stop();
  serving.join();
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->body, oauth_result_page());
  ASSERT_TRUE(r && r->ok());
  EXPECT_EQ((*r)->code, "c");
}

TEST(OAuthCallbackServer, TimesOutOnTheInjectedLimitAndStopsListening) {
  auto t0 = std::chrono::steady_clock::now();
  Attempt a = start(300ms);
  auto r = a.result.get();
  auto waited = std::chrono::steady_clock::now() - t0;
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "OAuth sign-in timed out. Please try again.");
  // Never sooner than the limit; later only by what a busy machine adds, far short of the
  // attempt's default 20 s had the limit been lost on the way.
  EXPECT_GE(waited, 300ms);
  EXPECT_LT(waited, 15s);
  // A late redirect finds nobody: it cannot be told it signed in to an abandoned attempt.
  EXPECT_FALSE(listening(a.port));
  EXPECT_FALSE(get(a.port, "/callback?code=c&state=" + std::string(kState)));
}

TEST(OAuthCallbackServer, RequestsQueuedBeforeTheWaitAreServed) {
  LoopbackServer server = listen_free();
  std::uint16_t port = server.port();
  // The browser is faster than the wait: its request sits in the connection queue.
  auto browser = std::async(std::launch::async, [port] {
    return get(port, "/callback?code=early&state=" + std::string(kState));
  });
  std::this_thread::sleep_for(100ms);
  auto r = spawn_oauth_callback_server(std::move(server), kState, 10s);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->code, "early");
  auto reply = browser.get();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body, oauth_result_page());
}

TEST(OAuthCallbackServer, ATakenPortIsRefusedWithTheSystemText) {
  LoopbackServer first = listen_free();
  auto second = LoopbackServer::listen(first.port());
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), "Address already in use (os error 98)");
}

TEST(OAuthCallbackServer, ChannelDropsALateMessage) {
  CallbackChannel ch;
  auto none = ch.receive_until(std::chrono::steady_clock::now() + 10ms);
  EXPECT_FALSE(none);
  EXPECT_TRUE(ch.stop_requested());
  EXPECT_FALSE(ch.claim());  // given up: a decisive request is not answered as a success
}

TEST(OAuthResultPage, Layout) {
  std::string page = oauth_result_page();
  EXPECT_TRUE(page.starts_with("<!DOCTYPE html>"));
  EXPECT_NE(page.find("<title>Vornelo \xE2\x80\x93 Signed in</title>"), std::string::npos);
  EXPECT_NE(page.find("background:#22c55e"), std::string::npos);
  EXPECT_NE(page.find("<h1>Signed in</h1>"), std::string::npos);
  EXPECT_NE(page.find("<p>You&#39;re signed in.</p>"), std::string::npos);
  EXPECT_NE(page.find("You can close this tab and return to Vornelo."), std::string::npos);
  EXPECT_NE(page.find("setTimeout"), std::string::npos);
  std::string failed = oauth_state_mismatch_page();
  EXPECT_NE(failed.find("Vornelo \xE2\x80\x93 Sign-in failed"), std::string::npos);
  EXPECT_NE(failed.find("background:#ef4444"), std::string::npos);
  EXPECT_NE(failed.find("Security check failed (state mismatch)."), std::string::npos);
}

}  // namespace
}  // namespace desktop::oauth
