/*
 * Table-driven checks of the string functions behind sign-in: what gets escaped into the
 * authorization URLs, how a request target and its form pairs are read back, and what is decided
 * about a callback. The tests open no socket; each input goes straight into a function and its
 * result is compared with a literal. The decision table leans on the rules the earlier tables pin
 * down, such as dot segments, plus signs and escapes, so a change to one of those rules can show
 * up in several tests.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "oauth/callback_server.h"
#include "oauth/url.h"

namespace desktop::oauth {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST(OAuthUrl, PercentEncodeComponent) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"AZaz09-._~", "AZaz09-._~"},
      {"openid email profile", "openid%20email%20profile"},
      {"a&b=c+d", "a%26b%3Dc%2Bd"},
      {"http://127.0.0.1:5000/callback", "http%3A%2F%2F127.0.0.1%3A5000%2Fcallback"},
      {"5000|abc", "5000%7Cabc"},
      {"\xC3\xA9", "%C3%A9"},
      {"", ""},
  };
  // Letters, digits and - . _ ~ stay; other bytes become % and two uppercase hex digits. A space
  // is %20, not a plus, and a two-byte character gives two escapes.
  for (const auto& c : cases) EXPECT_EQ(percent_encode_component(c.in), c.out) << c.in;
}

TEST(OAuthUrl, GoogleAuthorizationUrl) {
  SignInEndpoints ep;
  // The whole literal is compared, so the order of the parameters is fixed too. The & inside the
  // client id must come out as %26, or it would start a new parameter.
  EXPECT_EQ(google_authorization_url(ep, "id 1&2", loopback_redirect_uri(5000),
                                     kGoogleDefaultScope, "STATE", "CH-_"),
            "https://accounts.google.com/o/oauth2/v2/auth?client_id=id%201%262"
            "&redirect_uri=http%3A%2F%2F127.0.0.1%3A5000%2Fcallback&response_type=code"
            "&scope=openid%20email%20profile&state=STATE&code_challenge=CH-_"
            "&code_challenge_method=S256&access_type=offline&prompt=consent");
  // An empty scope keeps its key instead of dropping out of the query.
  EXPECT_NE(google_authorization_url(ep, "c", "r", "", "s", "x").find("&scope=&state=s"),
            std::string::npos);
}

TEST(OAuthUrl, AppleAuthorizationUrl) {
  SignInEndpoints ep;
  EXPECT_EQ(apple_bridge_url(ep), "https://api.vornelo.com/auth/apple-bridge");
  // The plus in response_type stands as it is, while the bar in the state becomes %7C and the
  // space in the scope %20.
  EXPECT_EQ(apple_authorization_url(ep, "com.example.web", apple_bridge_url(ep),
                                    kAppleDefaultScope, "41234|STATE"),
            "https://appleid.apple.com/auth/authorize?client_id=com.example.web"
            "&redirect_uri=https%3A%2F%2Fapi.vornelo.com%2Fauth%2Fapple-bridge"
            "&response_type=code+id_token&response_mode=form_post&scope=name%20email"
            "&state=41234%7CSTATE");
}

TEST(OAuthUrl, FormPairs) {
  struct Case {
    std::string in;
    Pairs out;
  } cases[] = {
      {"", {}},
      {"a=1&&b=2&", {{"a", "1"}, {"b", "2"}}},
      {"flag&x=", {{"flag", ""}, {"x", ""}}},
      {"k=a=b", {{"k", "a=b"}}},
      {"a+b=c+d%20e", {{"a b", "c d e"}}},
      {"x=%41%4a%4A%zz%4", {{"x", "AJJ%zz%4"}}},
      {"x=%E2%80%93", {{"x", "\xE2\x80\x93"}}},
      {"x=%FF%C3", {{"x", "\xEF\xBF\xBD\xEF\xBF\xBD"}}},
      {"%3D=%26", {{"=", "&"}}},
  };
  // Pairs are split before they are decoded, so %3D=%26 is the key = with the value &. Empty
  // pieces vanish, the first = divides, and a broken escape such as %zz or a final %4 stays as
  // text.
  for (const auto& c : cases) EXPECT_EQ(parse_form_urlencoded(c.in), c.out) << c.in;
}

TEST(OAuthUrl, Utf8Lossy) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"a\x80z", "a\xEF\xBF\xBDz"},
      {"\xE2\x80", "\xEF\xBF\xBD"},              // a cut sequence is one replacement
      {"\xE2\x80z", "\xEF\xBF\xBDz"},
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate: three
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong
  };
  // A cut but valid beginning (E2 80) gives one replacement. In ED A0 80 the second byte may not
  // follow the first, so each byte is replaced by itself.
  for (const auto& c : cases) EXPECT_EQ(utf8_lossy(c.in), c.out);
}

TEST(OAuthUrl, RequestTargets) {
  struct Case {
    std::string target;
    bool parses;
    std::string path;
    // No value means the target had no question mark; an empty string means that nothing followed
    // it.
    std::optional<std::string> query;
  } cases[] = {
      {"/callback?code=1", true, "/callback", "code=1"},
      {"/callback", true, "/callback", std::nullopt},
      {"/callback?", true, "/callback", ""},
      {"/callback?a=1#frag", true, "/callback", "a=1"},
      {"", true, "/", std::nullopt},
      {"?code=1", true, "/", "code=1"},
      {"http://evil.example/callback?code=1", false, "", std::nullopt},
      {"*", false, "", std::nullopt},
      // Read as a URL: dot segments resolve and a backslash separates.
      {"/x/../callback?code=1", true, "/callback", "code=1"},
      {"/./callback", true, "/callback", std::nullopt},
      {"/x/%2E%2e/callback", true, "/callback", std::nullopt},
      {"/callback/.", true, "/callback/", std::nullopt},
      {"/callback/..", true, "/", std::nullopt},
      {"/..", true, "/", std::nullopt},
      {"\\callback", true, "/callback", std::nullopt},
      {"/x\\..\\callback", true, "/callback", std::nullopt},
      {"//callback", true, "//callback", std::nullopt},
  };
  for (const auto& c : cases) {
    auto url = parse_request_target(c.target);
    ASSERT_EQ(url.has_value(), c.parses) << c.target;
    // A refused target has no path or query to compare.
    if (!url) continue;
    EXPECT_EQ(url->path, c.path) << c.target;
    EXPECT_EQ(url->query, c.query) << c.target;
  }
}

TEST(OAuthCallbackDecision, Table) {
  using K = CallbackDecision::Kind;
  const std::string S = "S1";
  struct Case {
    std::string target;
    K kind;
    std::string detail;  // the error, or the accepted code
  } cases[] = {
      {"/favicon.ico", K::NotFound, ""},
      {"/callback/?code=c&state=S1", K::NotFound, ""},
      {"/Callback?code=c&state=S1", K::NotFound, ""},
      {"/callback", K::MissingCode, ""},
      {"/callback?state=S1", K::MissingCode, ""},
      {"/callback?code=c", K::StateMismatch, ""},
      {"/callback?code=c&state=S2", K::StateMismatch, ""},
      {"/callback?code=c&state=s1", K::StateMismatch, ""},
      {"/callback?code=c&state=S1", K::Accepted, "c"},
      {"/callback?code=a&code=b&state=S1", K::Accepted, "b"},
      {"/callback?code=4/x+y%2Fz&state=S1", K::Accepted, "4/x y/z"},
      {"/callback?code=&state=S1", K::Accepted, ""},
      {"/callback?state=S2&state=S1&code=c", K::Accepted, "c"},
      {"/callback?error=access_denied&error_description=User%20cancelled&state=S1",
       K::ProviderError, "access_denied (User cancelled)"},
      {"/callback?error_description=early&error=access_denied&state=S1", K::ProviderError,
       "access_denied"},
      {"/callback?code=c&state=S1&error=server_error", K::ProviderError, "server_error"},
      {"/callback?error=a&error=b&state=S1", K::ProviderError, "b"},
      {"/callback?error=&state=S1", K::ProviderError, ""},
      // An error without the attempt's state decides nothing.
      {"/callback?error=e&state=wrong", K::StateMismatch, ""},
      {"/callback?error=access_denied", K::StateMismatch, ""},
      {"/callback?error=", K::StateMismatch, ""},
      {"not-a-target", K::Drop, ""},
      {"/x/../callback?code=c&state=S1", K::Accepted, "c"},
      {"/callback/..?code=c&state=S1", K::NotFound, ""},
  };
  for (const auto& c : cases) {
    // The path is judged first, then the state. Of repeated keys the last counts, an empty code is
    // still a code, and a matching error outranks a code. A description is kept when it follows
    // its error, not when it precedes it.
    CallbackDecision d = decide_callback(c.target, S);
    EXPECT_EQ(d.kind, c.kind) << c.target;
    if (c.kind == K::ProviderError) {
      EXPECT_EQ(d.error, c.detail) << c.target;
    }
    if (c.kind == K::Accepted) {
      EXPECT_EQ(d.callback.code, c.detail) << c.target;
      EXPECT_EQ(d.callback.state, S);
    }
  }
}

}  // namespace
}  // namespace desktop::oauth
