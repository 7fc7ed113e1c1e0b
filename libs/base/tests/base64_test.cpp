/*
 * Pins the Base64 encoder and decoder to fixed texts: encoding in both alphabets, appending to a
 * string already in use, and the decoder's exact error messages. Decoding is exercised with the
 * padded standard alphabet alone.
 */
#include "base/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using base::Base64Alphabet;

// The two alphabets were once two encoders: they must agree on every tail length and differ only
// in the two symbols of their own and the padding.
TEST(Base64, BothAlphabetsOnEveryTailLength) {
  struct Case {
    std::string bytes, standard, url;
  };
  // FB FF BF splits into the six-bit values 62, 63, 62, 63, the two symbols on which the alphabets
  // differ.
  const Case cases[] = {
      {"", "", ""},
      {"f", "Zg==", "Zg"},
      {"fo", "Zm8=", "Zm8"},
      {"foo", "Zm9v", "Zm9v"},
      {"foob", "Zm9vYg==", "Zm9vYg"},
      {"fooba", "Zm9vYmE=", "Zm9vYmE"},
      {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
      {std::string("\xfb\xff\xbf", 3), "+/+/", "-_-_"},
      {std::string("\xff\xef", 2), "/+8=", "_-8"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base::base64_encode(c.bytes), c.standard) << c.standard;
    EXPECT_EQ(base::base64_encode(c.bytes, Base64Alphabet::UrlUnpadded), c.url) << c.url;
    std::string out, error;
    ASSERT_TRUE(base::base64_decode(c.standard, out, error)) << c.standard << ": " << error;
    EXPECT_EQ(out, c.bytes);
  }
}

TEST(Base64, AppendKeepsWhatIsThere) {
  std::string out = "data:;base64,";
  base::base64_append(out, "fo");
  base::base64_append(out, "fo", Base64Alphabet::UrlUnpadded);
  EXPECT_EQ(out, "data:;base64,Zm8=Zm8");
}

TEST(Base64, StrictDecodingRefusesAndLeavesTheOutputAlone) {
  struct Case {
    const char* text;
    const char* error;
  };
  // Bits left over after the last whole byte must be zero: h stands for 33, or 100001, and its low
  // four bits belong to no byte, so Zh== fails where Zg== passes. Five symbols leave one over,
  // whose six bits are too few for a byte.
  const Case cases[] = {
      {"Zm9v!", "Invalid symbol 33, offset 4."},
      {"Zg=a", "Invalid symbol 97, offset 3."},
      {"Zm9vY", "Invalid input length: 5"},
      {"Zg", "Invalid padding"},
      {"Zg=", "Invalid padding"},
      {"Zm9v====", "Invalid symbol 61, offset 4."},
      {"Zh==", "Invalid last symbol 104, offset 1."},
      {"Zm9=", "Invalid last symbol 57, offset 2."},
      {"Zm8", "Invalid padding"},
      {"Zm-_", "Invalid symbol 45, offset 2."},
  };
  for (const auto& c : cases) {
    // A marker text, so a decoder that clears or partly fills the output before failing is caught.
    std::string out = "kept", error;
    EXPECT_FALSE(base::base64_decode(c.text, out, error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
    EXPECT_EQ(out, "kept") << c.text;
  }
}

}  // namespace
