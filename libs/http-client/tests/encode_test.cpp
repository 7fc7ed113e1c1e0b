/*
 * Pins the encoders to exact outputs, running percent and form encoding over the same inputs so
 * that their differences show side by side.
 */
#include <gtest/gtest.h>

#include "http-client/http.h"

TEST(Encoders, PercentAndFormEncoding) {
  // A space becomes %20 or +, ~ stays only in percent encoding and * only in form encoding.
  // Non-ASCII text is escaped byte by byte, valid UTF-8 or not.
  struct Case {
    std::string in, percent, form;
  } cases[] = {
      {"", "", ""},
      {"AZaz09-._~", "AZaz09-._~", "AZaz09-._%7E"},
      {"a b+c", "a%20b%2Bc", "a+b%2Bc"},
      {"*/?&=#", "%2A%2F%3F%26%3D%23", "*%2F%3F%26%3D%23"},
      {"\xc3\xa9\xff", "%C3%A9%FF", "%C3%A9%FF"},
  };
  for (auto& c : cases) {
    EXPECT_EQ(http::percent_encode(c.in), c.percent) << c.in;
    EXPECT_EQ(http::form_urlencode(c.in), c.form) << c.in;
  }
  // The joining = and & stay raw, while the & inside a value becomes %26.
  EXPECT_EQ(http::form_body({{"q", "cats & dogs"}, {"n", "1"}}), "q=cats+%26+dogs&n=1");
}

TEST(Encoders, Base64OfTheStandardVectors) {
  // The last input needs its explicit length to keep the trailing zero byte; its sextets 62, 63,
  // 60, 0 give +/8A.
  struct Case {
    std::string in, out;
  } cases[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
               {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
               {std::string("\xfb\xff\x00", 3), "+/8A"}};
  for (auto& c : cases) EXPECT_EQ(http::base64_encode(c.in), c.out);
  // No line breaks however long.
  EXPECT_EQ(http::base64_encode(std::string(3000, 'a')).find('\n'), std::string::npos);
}
