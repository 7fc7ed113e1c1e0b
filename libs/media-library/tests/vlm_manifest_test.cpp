// The asset manifest's text and reading rules, and the strict base64 decoder.
#include <gtest/gtest.h>

#include "media-library/base64.h"
#include "media-library/vlm_manifest.h"

using namespace media_library;

// Compares the whole text, so key order, two-space indentation, raw UTF-8 and the lack of a final
// newline are all fixed. Repeated tags are kept.
TEST(VlmManifest, PrettyTextAndTranscriptPresence) {
  VlmAssetManifest m;
  m.assetId = "id1";
  m.displayName = "caf\xC3\xA9.mov";
  m.mediaType = "video";
  m.folderName = "caf_id1";
  m.frames = {{"frame_0_00-01.jpg", "00:01", "a \"cat\""}};
  m.tags = {"x", "x"};
  // The largest 64-bit unsigned value, 2^64 - 1: passing through a signed integer or a double
  // would change it, so writing and reading must both stay unsigned.
  m.analyzedAt = 18446744073709551615ull;
  EXPECT_EQ(vlm_asset_manifest_text(m),
            "{\n"
            "  \"assetId\": \"id1\",\n"
            "  \"displayName\": \"caf\xC3\xA9.mov\",\n"
            "  \"mediaType\": \"video\",\n"
            "  \"folderName\": \"caf_id1\",\n"
            "  \"frames\": [\n"
            "    {\n"
            "      \"file\": \"frame_0_00-01.jpg\",\n"
            "      \"time\": \"00:01\",\n"
            "      \"description\": \"a \\\"cat\\\"\"\n"
            "    }\n"
            "  ],\n"
            "  \"tags\": [\n"
            "    \"x\",\n"
            "    \"x\"\n"
            "  ],\n"
            "  \"analyzedAt\": 18446744073709551615\n"
            "}");
  auto back = parse_vlm_asset_manifest(vlm_asset_manifest_text(m));
  ASSERT_TRUE(back) << back.error();
  EXPECT_FALSE(back->transcript);
  EXPECT_EQ(back->analyzedAt, m.analyzedAt);
  m.frames.clear();
  m.tags.clear();
  // A transcript that is set but empty differs from one that is unset: the key is written with an
  // empty string and reads back as a present value, while an unset one leaves the key out.
  m.transcript = "";
  std::string text = vlm_asset_manifest_text(m);
  EXPECT_NE(text.find("\"frames\": [],\n  \"tags\": [],\n  \"transcript\": \"\",\n"), std::string::npos) << text;
  back = parse_vlm_asset_manifest(text);
  ASSERT_TRUE(back);
  ASSERT_TRUE(back->transcript);
  EXPECT_EQ(*back->transcript, "");
}

TEST(VlmManifest, RefusedManifests) {
  // Ends just after the comma that follows frames, so each case supplies the remaining keys and
  // the closing brace.
  const std::string head = R"({"assetId":"a","displayName":"d","mediaType":"m","folderName":"f","frames":[],)";
  struct Case {
    std::string text;
    // A fragment to be found within the error, which lets a case leave out the exact column.
    const char* error;
  } cases[] = {
      {head + R"("analyzedAt":1})", "missing field `tags` at line 1 column "},
      {head + R"("tags":[],"analyzedAt":1.5})", "invalid type"},
      {head + R"("tags":[],"analyzedAt":-1})", "invalid value"},
      {head + R"("tags":[],"analyzedAt":1,"tags":[]})", "duplicate field `tags` at line 1 column "},
      {head + R"("tags":[],"analyzedAt":1} x)", "line 1 column"},
      {R"(["a","d","m","f",[],[]])", "invalid length 6, expected struct VlmAssetManifest with 8 elements"},
      {R"(["a","d","m","f",[["x","t"]],[],null,1])", "invalid length 2, expected struct VlmFrameEntry with 3 elements"},
  };
  for (const auto& c : cases) {
    auto r = parse_vlm_asset_manifest(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_NE(r.error().find(c.error), std::string::npos) << r.error();
  }
  // The array form and unknown keys read.
  auto ok = parse_vlm_asset_manifest(R"(["a","d","m","f",[["x","t","d"]],["t"],null,0])");
  // In the array form values go by position, so the null in seventh place is the absent transcript
  // and the 0 in eighth is analyzedAt.
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->frames[0].description, "d");
  ok = parse_vlm_asset_manifest(head + R"("tags":[],"later":{"x":1},"analyzedAt":0})");
  ASSERT_TRUE(ok) << ok.error();
}

TEST(Base64, StrictDecoding) {
  // A case sets either out or error, and out decides the branch below. Refusals give the symbol's
  // decimal byte value and its offset from zero. In "QR==", R stands for 17, binary 010001; a
  // single decoded byte uses only its top two bits, and the low four are not zero, so symbol 82 at
  // offset 1 is refused. In "YQ==", Q is 010000 and passes.
  struct Case {
    const char* in;
    const char* out;    // decoded bytes, or nullptr
    const char* error;  // when refused
  } cases[] = {
      {"", "", nullptr},
      {"YWI=", "ab", nullptr},
      {"YWJj", "abc", nullptr},
      {"YQ==", "a", nullptr},
      {"+/8=", "\xfb\xff", nullptr},
      {"abc", nullptr, "Invalid padding"},
      {"YQ", nullptr, "Invalid padding"},
      {"YQ=", nullptr, "Invalid padding"},
      {"QR==", nullptr, "Invalid last symbol 82, offset 1."},
      {"YWJ=", nullptr, "Invalid last symbol 74, offset 2."},
      {"-_", nullptr, "Invalid symbol 45, offset 0."},
      {"YW I=", nullptr, "Invalid symbol 32, offset 2."},
      {"YQ==YQ==", nullptr, "Invalid symbol 89, offset 4."},
      {"YWJj=", nullptr, "Invalid symbol 61, offset 4."},
      {"YWJjZ", nullptr, "Invalid input length: 5"},
      {"data:image/jpeg;base64,YQ==", nullptr, "Invalid symbol 58, offset 4."},
  };
  for (const auto& c : cases) {
    auto r = base64_decode(c.in);
    if (c.out) {
      ASSERT_TRUE(r) << c.in << ": " << r.error();
      EXPECT_EQ(*r, c.out) << c.in;
      // Accepted text is the one canonical form, with full padding and zero spare bits, so
      // encoding the result must give back the exact input.
      EXPECT_EQ(base64_encode(*r), c.in);
    } else {
      ASSERT_FALSE(r) << c.in;
      EXPECT_EQ(r.error(), c.error) << c.in;
    }
  }
  // Covers each byte value, including zero, which the C strings of the table cannot hold. As 256 =
  // 85 * 3 + 1, the text also ends in a padded group.
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  EXPECT_EQ(*base64_decode(base64_encode(all)), all);
}
