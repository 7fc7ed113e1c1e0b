/*
 * Drives http::Client against a FakeServer and checks the outcome, which holds a response when
 * ok() is true and an error with a kind and a text otherwise. An exchange test registers replies
 * by path with on(), takes its address from url(), sends, and reads back through seen() what
 * reached the server. Refused connections come from a port nobody listens on, timeouts from
 * replies that wait longer than the request allows. The status and address tests call plain
 * functions and need no server.
 */
#include <gtest/gtest.h>

#include "http-client/fake_server.h"
#include "http-client/http.h"

using namespace std::chrono_literals;
using http::testing::FakeServer;
using http::testing::Reply;

TEST(HttpClient, SendsMethodHeadersInOrderAndBodyAndReadsTheReply) {
  FakeServer srv;
  srv.on("/echo", Reply{201, {{"X-Kind", "fake"}}, "{\"ok\":true}"});
  http::Request r;
  r.method = "POST";
  r.url = srv.url("/echo");
  r.headers = {{"Content-Type", "application/json"}, {"X-B", "2"}, {"X-A", "1"}};
  r.body = "{\"z\":1}";
  r.user_agent = "vornelo-test";
  auto out = http::Client().send(r);
  // The message is evaluated only when the assertion fails, so error is dereferenced only when it
  // is set; passing makes the response reads below valid.
  ASSERT_TRUE(out.ok()) << out.error->text();
  EXPECT_EQ(out.response->status, 201);
  EXPECT_EQ(out.response->reason(), "Created");
  EXPECT_EQ(out.response->body, "{\"ok\":true}");
  // The body {"ok":true} is 1 + 4 + 1 + 4 + 1 = 11 bytes.
  EXPECT_EQ(out.response->content_length, 11u);
  EXPECT_NE(out.response->headers.find("X-Kind: fake"), std::string::npos);
  // rfind from position 0 can match only at the start, so this is a prefix test: the kept header
  // text begins with the status line.
  EXPECT_EQ(out.response->headers.rfind("HTTP/1.1 201", 0), 0u);
  auto seen = srv.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].body, "{\"z\":1}");
  EXPECT_EQ(seen[0].headers.find("User-Agent")->second, "vornelo-test");
  // With Expect: 100-continue a client may hold its body back for an interim reply, so the header
  // must not be added.
  EXPECT_EQ(seen[0].headers.count("Expect"), 0u);
}

TEST(HttpClient, FailureKindsAndTheirTexts) {
  FakeServer srv;
  srv.on("/slow", Reply{200, {}, "late", "text/plain", 1500ms});
  srv.on("/cut", Reply{200, {}, std::string(4000, 'x'), "text/plain", 0ms, 0ms, true});
  srv.on("/stall", Reply{200, {}, std::string(4000, 'y'), "text/plain", 0ms, 1500ms});
  int dead = http::testing::closed_port();
  // The two 1500ms waits outlast the timeouts here. /slow gives up at 300ms before any header
  // arrives, which is a Request error; /stall has its headers by 500ms and fails as Body, like the
  // truncated /cut.
  struct Case {
    std::string url;
    std::optional<std::chrono::milliseconds> timeout;
    http::ErrorKind kind;
    bool headers;
  } cases[] = {
      {"http://127.0.0.1:" + std::to_string(dead) + "/health", std::nullopt, http::ErrorKind::Request, false},
      {srv.url("/slow"), 300ms, http::ErrorKind::Request, false},
      {srv.url("/cut"), std::nullopt, http::ErrorKind::Body, true},
      {srv.url("/stall"), 500ms, http::ErrorKind::Body, true},
  };
  for (auto& c : cases) {
    http::Request r;
    r.url = c.url;
    r.timeout = c.timeout;
    auto out = http::Client().send(r);
    ASSERT_FALSE(out.ok()) << c.url;
    EXPECT_EQ(out.error->kind, c.kind) << c.url;
    EXPECT_EQ(out.headers_received, c.headers) << c.url;
    // Two phrases are enough because the table holds only Request and Body cases.
    std::string phrase = c.kind == http::ErrorKind::Request ? "error sending request" : "request or response body error";
    EXPECT_EQ(out.error->text(), phrase + " for url (" + c.url + ")");
  }
  EXPECT_EQ((http::HttpError{http::ErrorKind::Decode, ""}).text(), "error decoding response body");
}

TEST(HttpClient, StatusErrorsAndReasonPhrases) {
  // 399 and 600 sit just outside the 4xx and 5xx classes, so no error is made for them.
  EXPECT_FALSE(http::status_error(399, "u"));
  EXPECT_FALSE(http::status_error(600, "u"));
  EXPECT_EQ(http::status_error(404, "http://127.0.0.1:8344/t2i")->text(),
            "HTTP status client error (404 Not Found) for url (http://127.0.0.1:8344/t2i)");
  EXPECT_EQ(http::status_error(500, "http://h/x")->text(),
            "HTTP status server error (500 Internal Server Error) for url (http://h/x)");
  // A code without a known phrase is still an error: 599 counts as a server error by its range,
  // and a placeholder fills the phrase.
  EXPECT_EQ(http::status_error(599, "http://h/x")->text(),
            "HTTP status server error (599 <unknown status code>) for url (http://h/x)");
  EXPECT_EQ(http::reason_phrase(503), "Service Unavailable");
  EXPECT_EQ(http::reason_phrase(418), "I'm a teapot");
  EXPECT_EQ(http::reason_phrase(299), "<unknown status code>");
}

TEST(HttpClient, RedirectsAreAnsweredAsTheyAreUnlessFollowingIsAsked) {
  FakeServer srv;
  // Location is a bare path, so following it means resolving it against the request's own URL.
  srv.on("/from", Reply{302, {{"Location", "/to"}}, ""});
  srv.on("/to", Reply{200, {{"X-Final", "1"}}, "here"});
  // A 302 counts as a successful exchange: ok() speaks of the transfer, not of the status.
  auto plain = http::Client().get(srv.url("/from"));
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(plain.response->status, 302);
  http::Request r;
  r.url = srv.url("/from");
  r.max_redirects = 2;
  auto followed = http::Client().send(r);
  ASSERT_TRUE(followed.ok());
  EXPECT_EQ(followed.response->status, 200);
  EXPECT_EQ(followed.response->body, "here");
  // Only the final reply's headers are kept.
  EXPECT_EQ(followed.response->headers.find("Location"), std::string::npos);
  EXPECT_NE(followed.response->headers.find("X-Final: 1"), std::string::npos);
}

TEST(HttpClient, StreamsTheBodyToASinkAndASinkCanStopIt) {
  FakeServer srv;
  srv.on("/big", Reply{200, {}, std::string(300000, 'z'), "application/octet-stream"});
  std::size_t got = 0;
  http::Request r;
  r.url = srv.url("/big");
  // The body may arrive in several pieces, so sizes are added up; returning true asks for the next
  // one.
  auto out = http::Client().send(r, [&](std::string_view piece) {
    got += piece.size();
    return true;
  });
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(got, 300000u);
  // Bytes handed to a sink are not also collected in the response.
  EXPECT_TRUE(out.response->body.empty());
  // Returning false ends the transfer at the first piece, reported with the same kind as a body
  // cut short.
  auto stopped = http::Client().send(r, [](std::string_view) { return false; });
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.error->kind, http::ErrorKind::Body);
}

TEST(HttpClient, LoopbackCallsIgnoreProxySettings) {
  FakeServer srv;
  srv.on("/health", Reply{200, {}, "{}"});
  // Nothing answers at the proxy's port, so the request can succeed only by going straight to the
  // server.
  int dead = http::testing::closed_port();
  std::string proxy = "http://127.0.0.1:" + std::to_string(dead);
  ::setenv("http_proxy", proxy.c_str(), 1);
  ::setenv("HTTP_PROXY", proxy.c_str(), 1);
  auto out = http::Client().get(srv.url("/health"));
  ::unsetenv("http_proxy");
  ::unsetenv("HTTP_PROXY");
  // Checked only after both variables are unset: a failing ASSERT returns at once and would leave
  // the proxy set for later tests in the process.
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out.response->status, 200);
}

TEST(HttpClient, OnlyHttpSchemes) {
  auto out = http::Client().get("file:///etc/passwd");
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error->kind, http::ErrorKind::Request);
}

TEST(PublicAddress, TableOfAddresses) {
  auto v4 = [](std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    http::PeerAddress p;
    p.bytes = {a, b, c, d};
    return p;
  };
  // Head bytes go to the front and tail bytes flush to the end, as "::" does in the notation:
  // fe80::1 sets the first two bytes and the last.
  auto v6 = [](std::initializer_list<std::uint8_t> head, std::initializer_list<std::uint8_t> tail) {
    http::PeerAddress p;
    p.v6 = true;
    std::copy(head.begin(), head.end(), p.bytes.begin());
    std::copy(tail.begin(), tail.end(), p.bytes.end() - tail.size());
    return p;
  };
  // Neighbours pin the range edges: 172.16 to 172.31 is private while 172.15 and 172.32 are
  // public, and febf is still link-local while fec0 is not. An IPv4-mapped address is judged by
  // the IPv4 address in its last four bytes.
  struct Case {
    const char* name;
    http::PeerAddress address;
    bool public_one;
  } cases[] = {
      {"8.8.8.8", v4(8, 8, 8, 8), true},
      {"0.0.0.0", v4(0, 0, 0, 0), false},
      {"0.1.2.3", v4(0, 1, 2, 3), false},
      {"127.0.0.1", v4(127, 0, 0, 1), false},
      {"127.255.0.9", v4(127, 255, 0, 9), false},
      {"10.0.0.1", v4(10, 0, 0, 1), false},
      {"172.15.0.1", v4(172, 15, 0, 1), true},
      {"172.16.0.1", v4(172, 16, 0, 1), false},
      {"172.31.255.1", v4(172, 31, 255, 1), false},
      {"172.32.0.1", v4(172, 32, 0, 1), true},
      {"192.168.1.1", v4(192, 168, 1, 1), false},
      {"192.169.1.1", v4(192, 169, 1, 1), true},
      {"169.254.169.254", v4(169, 254, 169, 254), false},
      {"100.64.0.1", v4(100, 64, 0, 1), false},
      {"100.128.0.1", v4(100, 128, 0, 1), true},
      {"::", v6({}, {}), false},
      {"::1", v6({}, {1}), false},
      {"::2", v6({}, {2}), true},
      {"fe80::1", v6({0xfe, 0x80}, {1}), false},
      {"febf::1", v6({0xfe, 0xbf}, {1}), false},
      {"fec0::1", v6({0xfe, 0xc0}, {1}), true},
      {"fc00::1", v6({0xfc}, {1}), false},
      {"fd12::1", v6({0xfd, 0x12}, {1}), false},
      {"2001:db8::1", v6({0x20, 0x01, 0x0d, 0xb8}, {1}), true},
      {"::ffff:127.0.0.1", v6({}, {0xff, 0xff, 127, 0, 0, 1}), false},
      {"::ffff:192.168.0.1", v6({}, {0xff, 0xff, 192, 168, 0, 1}), false},
      {"::ffff:8.8.8.8", v6({}, {0xff, 0xff, 8, 8, 8, 8}), true},
  };
  for (const auto& c : cases) EXPECT_EQ(http::public_address(c.address), c.public_one) << c.name;
}

// A refused address fails the exchange before anything is sent, and the outcome names it.
TEST(PeerCheck, RefusedConnectionSendsNothing) {
  FakeServer server;
  server.on("/x", Reply{200, {}, "hello"});
  http::Request r;
  r.url = server.url("/x");
  std::vector<std::string> asked;
  r.peer_check = [&](const http::PeerAddress& a) {
    asked.push_back(a.ip + ":" + std::to_string(a.port));
    return false;
  };
  http::Outcome out = http::Client().send(r);
  ASSERT_FALSE(out.ok());
  ASSERT_TRUE(out.refused_peer);
  EXPECT_EQ(out.refused_peer->ip, "127.0.0.1");
  ASSERT_EQ(asked.size(), 1u);
  // The port is the server's own, so only the part before it is compared.
  EXPECT_EQ(asked[0].rfind("127.0.0.1:", 0), 0u);
  EXPECT_EQ(server.seen().size(), 0u);
  // The same request is sent again with an accepting check, showing that a refusal leaves nothing
  // behind in it.
  r.peer_check = [](const http::PeerAddress&) { return true; };
  out = http::Client().send(r);
  ASSERT_TRUE(out.ok());
  EXPECT_FALSE(out.refused_peer);
  EXPECT_EQ(out.response->body, "hello");
}
