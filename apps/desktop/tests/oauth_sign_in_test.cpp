/*
 * Runs complete Google and Apple sign-ins over real loopback connections, with only the browser
 * and the provider faked. The sign-in hands its authorization URL to an opener, which splits it,
 * records it and starts a thread that requests the callback on the port found in that URL. The
 * port comes from redirect_uri for Google and from the front of state for Apple. Tests then
 * compare the result with the recorded URL. The last tests use bare opener lambdas for the cases
 * where no redirect ever arrives.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "json/parse.h"
#include "oauth/pkce.h"
#include "oauth/sign_in.h"
#include "oauth/url.h"
#include "oauth_test_client.h"

namespace desktop::oauth {
namespace {

using namespace std::chrono_literals;

// The raw (still encoded) query values of a URL, and the part before "?".
struct OpenedUrl {
  std::string base;
  // Kept whole because the maps lose the order of the parameters, which the Apple test checks.
  std::string query;
  // Shows how a value was escaped: client%20id%261 here is "client id&1" in decoded.
  std::map<std::string, std::string> raw;      // as written
  std::map<std::string, std::string> decoded;  // form-decoded
};

// Without a "?", base is the whole URL and query is empty. A repeated key keeps its last value in
// both maps.
OpenedUrl split(const std::string& url) {
  OpenedUrl o;
  std::size_t q = url.find('?');
  o.base = url.substr(0, q);
  o.query = q == std::string::npos ? "" : url.substr(q + 1);
  std::size_t start = 0;
  // For a=1&b (size 5) the pieces start at 0 and 4; the last one sets start to 6, which ends the
  // loop. Because of <=, an empty query still makes one pass and stores an empty key.
  while (start <= o.query.size()) {
    std::size_t amp = o.query.find('&', start);
    if (amp == std::string::npos) amp = o.query.size();
    std::string piece = o.query.substr(start, amp - start);
    std::size_t eq = piece.find('=');
    // Cuts at the first "=", so further ones stay in the value; a piece without any gets an empty
    // value.
    o.raw[piece.substr(0, eq)] = eq == std::string::npos ? "" : piece.substr(eq + 1);
    start = amp + 1;
  }
  for (auto& [k, v] : parse_form_urlencoded(o.query)) o.decoded[k] = v;
  return o;
}

// Plays the browser: records the URL it was asked to open and, like the provider, sends the
// redirect to the loopback port from a thread of its own (the opener must return first).
class FakeBrowser {
 public:
  // make_target: from the opened URL, the callback target to request on the loopback port.
  explicit FakeBrowser(std::function<std::string(const OpenedUrl&)> make_target,
                       std::function<std::uint16_t(const OpenedUrl&)> port_of)
      : make_target_(std::move(make_target)), port_of_(std::move(port_of)) {}

  // The threads use the mutex, the vectors and both functions, so they must finish before the
  // members are destroyed. The loop takes no lock: a worker needs mu_ to store its reply, and
  // joining it while holding mu_ would deadlock.
  ~FakeBrowser() {
    for (auto& t : threads_) t.join();
  }

  // The returned function captures this, so the FakeBrowser must outlive any options holding it;
  // the tests declare the browser first for that reason.
  BrowserOpener opener() {
    return [this](const std::string& url) -> std::optional<std::string> {
      std::lock_guard<std::mutex> lock(mu_);
      opened_.push_back(split(url));
      // A copy for the thread, since a later push_back can move the elements of opened_.
      OpenedUrl o = opened_.back();
      threads_.emplace_back([this, o] {
        // The request is made without the lock, as its answer may depend on the sign-in going on
        // after the opener has returned.
        auto reply = oauth_test::get(port_of_(o), make_target_(o));
        std::lock_guard<std::mutex> l(mu_);
        replies_.push_back(reply ? reply->body : "<no answer>");
      });
      // No value means the browser was opened; a string would be the error text.
      return std::nullopt;
    };
  }

  // Returns a copy taken under the lock, so a test can inspect it while workers are still
  // finishing.
  std::vector<OpenedUrl> opened() {
    std::lock_guard<std::mutex> lock(mu_);
    return opened_;
  }

 private:
  std::function<std::string(const OpenedUrl&)> make_target_;
  std::function<std::uint16_t(const OpenedUrl&)> port_of_;
  // Guards the three vectors while openers and workers run.
  std::mutex mu_;
  std::vector<OpenedUrl> opened_;
  std::vector<std::string> replies_;
  std::vector<std::thread> threads_;
};

// With port 53124 the text after the last colon is 53124/callback, and stoi stops at the slash.
// at() throws if the parameter is absent.
std::uint16_t google_port(const OpenedUrl& o) {
  const std::string& r = o.decoded.at("redirect_uri");  // http://127.0.0.1:{port}/callback
  std::size_t colon = r.rfind(':');
  return static_cast<std::uint16_t>(std::stoi(r.substr(colon + 1)));
}

// Apple's redirect_uri names the bridge and not this machine, so the loopback port travels in
// front of the state: 53124|abc gives 53124.
std::uint16_t apple_port(const OpenedUrl& o) {
  const std::string& s = o.decoded.at("state");  // {port}|{state}
  return static_cast<std::uint16_t>(std::stoi(s.substr(0, s.find('|'))));
}

TEST(OAuthSignIn, GoogleRoundTrip) {
  FakeBrowser browser(
      [](const OpenedUrl& o) {
        return "/callback?code=4%2F0Ab-code&state=" + o.decoded.at("state");
      },
      google_port);
  SignInOptions options{browser.opener(), {}, 20s};
  // The space and the "&" in the client id would break the query if they were not escaped.
  auto result = begin_google_sign_in(options, "client id&1", std::nullopt);
  ASSERT_TRUE(result.ok()) << result.error();

  auto opened = browser.opened();
  ASSERT_EQ(opened.size(), 1u);
  const OpenedUrl& o = opened[0];
  EXPECT_EQ(o.base, "https://accounts.google.com/o/oauth2/v2/auth");
  std::uint16_t port = google_port(o);
  EXPECT_EQ(o.raw.at("client_id"), "client%20id%261");
  EXPECT_EQ(o.raw.at("redirect_uri"),
            "http%3A%2F%2F127.0.0.1%3A" + std::to_string(port) + "%2Fcallback");
  EXPECT_EQ(o.raw.at("response_type"), "code");
  EXPECT_EQ(o.raw.at("scope"), "openid%20email%20profile");
  EXPECT_EQ(o.raw.at("code_challenge_method"), "S256");
  EXPECT_EQ(o.raw.at("access_type"), "offline");
  EXPECT_EQ(o.raw.at("prompt"), "consent");

  EXPECT_EQ(result->code, "4/0Ab-code");
  EXPECT_EQ(result->state, o.decoded.at("state"));
  EXPECT_EQ(result->state.size(), 32u);
  EXPECT_TRUE(oauth_test::alphanumeric(result->state));
  EXPECT_EQ(result->redirect_uri, "http://127.0.0.1:" + std::to_string(port) + "/callback");
  ASSERT_TRUE(result->code_verifier);
  EXPECT_EQ(result->code_verifier->size(), 64u);
  EXPECT_TRUE(oauth_test::alphanumeric(*result->code_verifier));
  // Recomputes the S256 challenge from the verifier, so a result carrying another attempt's
  // verifier fails here.
  EXPECT_EQ(base64url_no_pad(sha256(*result->code_verifier)), o.raw.at("code_challenge"));
  EXPECT_FALSE(oauth_test::listening(port));

  auto json = json::parse_value(serialize_oauth_code_result(*result));
  ASSERT_TRUE(json.ok());
  // An exact text match pins the key order and the unescaped slashes; state and verifier are
  // alphanumeric and need no JSON escaping.
  EXPECT_EQ(serialize_oauth_code_result(*result),
            "{\"code\":\"4/0Ab-code\",\"state\":\"" + result->state + "\",\"redirect_uri\":\"" +
                result->redirect_uri + "\",\"code_verifier\":\"" + *result->code_verifier + "\"}");
}

TEST(OAuthSignIn, AppleRoundTripThroughTheBridge) {
  // The bridge reads the port before "|" and sends the browser back with the plain state.
  FakeBrowser browser(
      [](const OpenedUrl& o) {
        const std::string& s = o.decoded.at("state");
        // Only the part after "|" goes back, because the server compares it with the state without
        // the port.
        return "/callback?code=apple-code&state=" + s.substr(s.find('|') + 1);
      },
      apple_port);
  SignInOptions options{browser.opener(), {}, 20s};
  options.endpoints.cloud_origin = "https://cloud.test";
  auto signed_in = begin_apple_sign_in(options, "com.example.app", std::string(""));
  ASSERT_TRUE(signed_in.ok()) << signed_in.error();
  std::string result = serialize_oauth_code_result(*signed_in);

  auto opened = browser.opened();
  ASSERT_EQ(opened.size(), 1u);
  const OpenedUrl& o = opened[0];
  EXPECT_EQ(o.base, "https://appleid.apple.com/auth/authorize");
  EXPECT_EQ(o.raw.at("redirect_uri"), "https%3A%2F%2Fcloud.test%2Fauth%2Fapple-bridge");
  // Searched in the raw query, since decoding would turn the "+" into a space and the maps would
  // hide the order.
  EXPECT_NE(o.query.find("&response_type=code+id_token&response_mode=form_post&scope=&state="),
            std::string::npos);
  std::uint16_t port = apple_port(o);
  const std::string state_raw = o.raw.at("state");
  ASSERT_EQ(state_raw.find(std::to_string(port) + "%7C"), 0u);
  // The escaped "|" takes three characters: after port 53124 the state starts at 5 + 3 = 8.
  std::string state = state_raw.substr(std::to_string(port).size() + 3);
  EXPECT_EQ(state.size(), 32u);
  // The Apple request carries no challenge, which matches the null code_verifier in the result
  // below.
  EXPECT_FALSE(o.raw.count("code_challenge"));

  EXPECT_EQ(result, "{\"code\":\"apple-code\",\"state\":\"" + state +
                         "\",\"redirect_uri\":\"https://cloud.test/auth/apple-bridge\","
                         "\"code_verifier\":null}");
}

TEST(OAuthSignIn, AppleDefaultScopeAndProviderError) {
  FakeBrowser browser(
      [](const OpenedUrl& o) {
        const std::string& s = o.decoded.at("state");
        // The error carries the right state; with a wrong one the server would keep waiting
        // instead of ending the attempt.
        return "/callback?error=user_cancelled_authorize&state=" + s.substr(s.find('|') + 1);
      },
      apple_port);
  SignInOptions options{browser.opener(), {}, 20s};
  auto result = begin_apple_sign_in(options, "id", std::nullopt);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "user_cancelled_authorize");
  // With no scope given, Apple's default is "name email", its space written as %20.
  EXPECT_EQ(browser.opened().at(0).raw.at("scope"), "name%20email");
}

// One browser serves both attempts in turn: each opener call starts a thread that answers with the
// state from its own URL.
TEST(OAuthSignIn, EachAttemptDrawsNewValues) {
  FakeBrowser browser(
      [](const OpenedUrl& o) { return "/callback?code=c&state=" + o.decoded.at("state"); },
      google_port);
  SignInOptions options{browser.opener(), {}, 20s};
  auto a = begin_google_sign_in(options, "id", std::string("openid"));
  auto b = begin_google_sign_in(options, "id", std::string("openid"));
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_NE(a->state, b->state);
  EXPECT_NE(a->code_verifier, b->code_verifier);
  EXPECT_EQ(browser.opened().at(0).raw.at("scope"), "openid");
}

TEST(OAuthSignIn, ForgedStateIsNeverAccepted) {
  FakeBrowser browser([](const OpenedUrl&) { return "/callback?code=stolen&state=guess"; },
                      google_port);
  // The forged callback does not end the wait, so this test lasts the full limit; hence one second
  // instead of 20.
  SignInOptions options{browser.opener(), {}, 1s};
  auto result = begin_google_sign_in(options, "id", std::nullopt);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), kSignInTimedOut);
}

TEST(OAuthSignIn, OpenerFailureClosesTheServer) {
  std::uint16_t port = 0;
  SignInOptions options;
  options.open_browser = [&](const std::string& url) -> std::optional<std::string> {
    port = google_port(split(url));
    // Checked inside the opener to show that the server already listens before the browser is sent
    // anywhere.
    EXPECT_TRUE(oauth_test::listening(port));
    return "no handler for https";
  };
  auto result = begin_google_sign_in(options, "id", std::nullopt);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "failed to open browser: no handler for https");
  // The opener's failure ends the attempt at once, and the port must be released with it.
  EXPECT_FALSE(oauth_test::listening(port));
}

TEST(OAuthSignIn, ClosedTabTimesOut) {
  SignInOptions options;
  // The empty braces make an empty optional, not an empty string: the opener reports success, yet
  // no redirect follows and only the time limit can end the wait.
  options.open_browser = [](const std::string&) -> std::optional<std::string> { return {}; };
  options.time_limit = 200ms;
  auto result = begin_apple_sign_in(options, "id", std::nullopt);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "OAuth sign-in timed out. Please try again.");
}

}  // namespace
}  // namespace desktop::oauth
