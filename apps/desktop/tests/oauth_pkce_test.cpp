#include <gtest/gtest.h>

#include <set>
#include <string>

#include "oauth/pkce.h"
#include "oauth_test_client.h"

namespace desktop::oauth {
namespace {

TEST(OAuthPkce, RandomTextsHaveTheLengthAndAlphabet) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    std::string s = random_alphanumeric(64);
    ASSERT_EQ(s.size(), 64u);
    ASSERT_TRUE(oauth_test::alphanumeric(s)) << s;
    seen.insert(s);
  }
  EXPECT_EQ(seen.size(), 50u);
  EXPECT_EQ(random_alphanumeric(0), "");
  EXPECT_EQ(random_alphanumeric(1000).size(), 1000u);
}

TEST(OAuthPkce, RandomTextsUseAllSixtyTwoCharacters) {
  // 62 * 400 draws: a character that never shows (or a skew towards the first 62 of 64) would
  // mean the top-six-bits rule is wrong.
  std::string s = random_alphanumeric(62 * 400);
  std::set<char> chars(s.begin(), s.end());
  EXPECT_EQ(chars.size(), 62u);
  std::size_t digits = 0;
  for (char c : s) digits += (c >= '0' && c <= '9');
  // Expected 4000 of 24800; a modulo-64 mapping onto the alphabet would give 2 of 64 extra.
  EXPECT_GT(digits, 3500u);
  EXPECT_LT(digits, 4500u);
}

TEST(OAuthPkce, Sha256AndBase64Url) {
  EXPECT_EQ(base64url_no_pad(sha256("abc")), "ungWv48Bz-pBQUDeXa4iI7ADYaOWF3qctBD_YfIAFa0");
  struct Case {
    std::string in, out;
  } cases[] = {{"", ""},           {"f", "Zg"},         {"fo", "Zm8"},
               {"foo", "Zm9v"},    {"foob", "Zm9vYg"},  {"fooba", "Zm9vYmE"},
               {"foobar", "Zm9vYmFy"}, {"\xfb\xff", "-_8"}, {"\xff\xff\xff", "____"}};
  for (const auto& c : cases) EXPECT_EQ(base64url_no_pad(c.in), c.out) << c.in;
}

TEST(OAuthPkce, ChallengeOfTheStandardExample) {
  EXPECT_EQ(code_challenge_s256("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  EXPECT_EQ(code_challenge_s256(random_alphanumeric(64)).size(), 43u);
}

}  // namespace
}  // namespace desktop::oauth
