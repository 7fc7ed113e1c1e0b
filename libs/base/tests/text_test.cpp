/*
 * Feeds hand-written byte sequences to the UTF-8 validator and the white space trimmer and
 * compares the answers with fixed results.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/text.h"

namespace {

TEST(Text, Utf8Validity) {
  EXPECT_TRUE(base::valid_utf8("plain \xc3\xa9 \xf0\x9f\x98\x80"));
  EXPECT_FALSE(base::valid_utf8("\xff"));
  EXPECT_FALSE(base::valid_utf8("\xc0\xaf"));          // overlong
  EXPECT_FALSE(base::valid_utf8("\xed\xa0\x80"));      // surrogate
  // F4 90 80 80 decodes to 0x110000, one past the last code point.
  EXPECT_FALSE(base::valid_utf8("\xf4\x90\x80\x80"));  // past U+10FFFF
  EXPECT_FALSE(base::valid_utf8("\xe2\x82"));          // cut short
}

TEST(Text, TrimUnicodeWhiteSpace) {
  struct Case {
    std::string in, out;
  };
  // Two marks in a row at each end of y check that trimming repeats, and the space inside "a b"
  // must stay.
  for (const Case& c : {Case{"  a b\t\n", "a b"}, Case{"\xe3\x80\x80x\xc2\xa0", "x"},
                        Case{"\xe2\x80\x8a\xe2\x80\xafy\xe1\x9a\x80\xe2\x81\x9f", "y"},
                        Case{"\xc2\x85", ""}, Case{"", ""},
                        // U+200B is not white space.
                        Case{"\xe2\x80\x8bz", "\xe2\x80\x8bz"}}) {
    EXPECT_EQ(base::trim_white_space(c.in), c.out);
  }
}

}  // namespace
