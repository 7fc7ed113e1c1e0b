/*
 * Pins down which texts Doc::parse accepts, the exact message and position it gives for the rest,
 * and what the nodes of a good document report. The usual path is to parse a text, assert that the
 * document is ok, then read through root() and compare kinds, values, spans or member order. Error
 * strings are compared whole, so rewording a message or shifting a column breaks a test. Doubles
 * are compared with std::from_chars on random numbers from a fixed seed, and the string length
 * limit is checked through its helper.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "json/json.h"

namespace {

using json::Doc;
using json::Kind;
using json::Node;

struct SyntaxCase {
  std::string text;
  // The full message, position suffix included; it is matched exactly, not as a substring.
  std::string error;
};

class SyntaxErrors : public ::testing::TestWithParam<SyntaxCase> {};

TEST_P(SyntaxErrors, MessageAndPosition) {
  auto doc = Doc::parse(GetParam().text);
  // ASSERT rather than EXPECT, so that error() is not asked of a document that parsed.
  ASSERT_FALSE(doc.ok()) << GetParam().text;
  EXPECT_EQ(doc.error(), GetParam().error) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, SyntaxErrors,
    ::testing::Values(
        SyntaxCase{"", "EOF while parsing a value at line 1 column 0"},
        SyntaxCase{"   ", "EOF while parsing a value at line 1 column 3"},
        SyntaxCase{"[1,", "EOF while parsing a list at line 1 column 3"},
        SyntaxCase{"{\"a\":", "EOF while parsing an object at line 1 column 5"},
        SyntaxCase{"{\"a", "EOF while parsing a string at line 1 column 3"},
        SyntaxCase{"{\"ok\":true} x", "trailing characters at line 1 column 13"},
        SyntaxCase{"x", "expected value at line 1 column 1"},
        SyntaxCase{"[1,]", "trailing comma at line 1 column 4"},
        SyntaxCase{"{\"a\":1,}", "trailing comma at line 1 column 8"},
        SyntaxCase{"{\"a\" 1}", "expected `:` at line 1 column 6"},
        SyntaxCase{"{\"a\":1 \"b\"}", "expected `,` or `}` at line 1 column 8"},
        SyntaxCase{"[1 2]", "expected `,` or `]` at line 1 column 4"},
        SyntaxCase{"{1:2}", "key must be a string at line 1 column 2"},
        SyntaxCase{"01", "invalid number at line 1 column 2"},
        SyntaxCase{"-x", "invalid number at line 1 column 2"},
        SyntaxCase{"1.x", "invalid number at line 1 column 3"},
        SyntaxCase{".5", "expected value at line 1 column 1"},
        SyntaxCase{"+1", "expected value at line 1 column 1"},
        SyntaxCase{"1e400", "number out of range at line 1 column 5"},
        SyntaxCase{"\"\\q\"", "invalid escape at line 1 column 3"},
        SyntaxCase{"\"\\ud800x\"", "lone leading surrogate in hex escape at line 1 column 8"},
        SyntaxCase{"\"\\udc00\"", "invalid unicode code point at line 1 column 7"},
        SyntaxCase{"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        SyntaxCase{"\"\xff\"", "invalid unicode code point at line 1 column 2"},
        SyntaxCase{"\"\xc0\xaf\"", "invalid unicode code point at line 1 column 2"},
        SyntaxCase{"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        SyntaxCase{"NaN", "expected value at line 1 column 1"},
        SyntaxCase{"[1,\n  tru", "EOF while parsing a list at line 2 column 5"},
        SyntaxCase{"{\n\"a\": [1,\n2 x]}", "expected `,` or `]` at line 3 column 3"},
        SyntaxCase{"// c\n{}", "expected value at line 1 column 1"}));

TEST(Parse, DepthLimit) {
  // 127 open brackets are the deepest nesting accepted; the 128th is refused at its own column,
  // before its contents matter.
  std::string ok = std::string(127, '[') + std::string(127, ']');
  EXPECT_TRUE(Doc::parse(ok).ok());
  std::string deep = std::string(128, '[') + std::string(128, ']');
  auto doc = Doc::parse(deep);
  ASSERT_FALSE(doc.ok());
  EXPECT_EQ(doc.error(), "recursion limit exceeded at line 1 column 128");
  // A hostile document far deeper than the stack could take fails the same way.
  std::string hostile(200000, '[');
  EXPECT_EQ(Doc::parse(hostile).error(), "recursion limit exceeded at line 1 column 128");
}

// The spelling decides the kind. Plain non-negative integers up to 2^64-1 are U64 and negative
// ones down to -2^63 are I64. A fraction, an exponent or an integer outside both ranges gives F64.
TEST(Parse, NumberKinds) {
  struct Case {
    std::string text;
    Kind kind;
  };
  for (const Case& c : {Case{"0", Kind::U64}, Case{"5", Kind::U64},
                        Case{"18446744073709551615", Kind::U64}, Case{"-5", Kind::I64},
                        Case{"-9223372036854775808", Kind::I64}, Case{"-0", Kind::F64},
                        Case{"1.0", Kind::F64}, Case{"1e3", Kind::F64}, Case{"1E+3", Kind::F64},
                        Case{"-0.0", Kind::F64}, Case{"18446744073709551616", Kind::F64},
                        Case{"-9223372036854775809", Kind::F64}, Case{"1e-400", Kind::F64}}) {
    auto doc = Doc::parse(c.text);
    ASSERT_TRUE(doc.ok()) << c.text << ": " << doc.error();
    EXPECT_EQ(doc->root().kind(), c.kind) << c.text;
  }
  EXPECT_EQ(Doc::parse("18446744073709551615")->root().u(), 18446744073709551615ull);
  EXPECT_EQ(Doc::parse("-9223372036854775808")->root().i(), INT64_MIN);
  // An integer has no negative zero, so "-0" is kept as a double to save its sign. The == test
  // cannot tell the two zeros apart, hence signbit.
  double neg_zero = Doc::parse("-0")->root().f();
  EXPECT_TRUE(neg_zero == 0 && std::signbit(neg_zero));
  // 2^64 is a power of two, so the double holds it exactly and plain equality is fair.
  EXPECT_EQ(Doc::parse("18446744073709551616")->root().f(), 18446744073709551616.0);
  // Underflow rounds to zero, with the sign kept, while overflow such as 1e400 is a syntax error.
  EXPECT_EQ(Doc::parse("1e-400")->root().f(), 0.0);
  EXPECT_TRUE(std::signbit(Doc::parse("-1e-400")->root().f()));
  EXPECT_EQ(Doc::parse("0.1")->root().f(), 0.1);
  EXPECT_EQ(Doc::parse("2.2250738585072014e-308")->root().f(), 2.2250738585072014e-308);
}

TEST(Parse, Strings) {
  auto doc = Doc::parse(R"(["plain","a\"b\\c\nd\u0001\u00e9\ud83d\ude00\/","\u0000","é"])");
  ASSERT_TRUE(doc.ok()) << doc.error();
  Node r = doc->root();
  EXPECT_EQ(r[0].s(), "plain");
  EXPECT_EQ(r[1].s(), std::string("a\"b\\c\nd\x01\xc3\xa9\xf0\x9f\x98\x80/"));
  // The explicit length is needed: built from a plain C string, the expected value would end at
  // the zero byte and be empty.
  EXPECT_EQ(r[2].s(), std::string("\0", 1));
  EXPECT_EQ(r[3].s(), "\xc3\xa9");
  // A long string exercises the block scanner on both sides of an escape.
  std::string long_text(100, 'x');
  auto d2 = Doc::parse("\"" + long_text + "\\t" + long_text + "\"");
  ASSERT_TRUE(d2.ok());
  EXPECT_EQ(d2->root().s(), long_text + "\t" + long_text);
}

TEST(Parse, ObjectsKeepTextOrderAndRepeats) {
  auto doc = Doc::parse(R"({"b":1,"a":2,"b":3})");
  ASSERT_TRUE(doc.ok());
  std::string seen;
  // Walking the members directly shows repeats and text order; find() and copy() below settle on
  // the last "b".
  doc->root().each_member([&](std::string_view k, Node v, std::size_t) {
    seen += std::string(k) + std::to_string(v.u()) + ";";
  });
  EXPECT_EQ(seen, "b1;a2;b3;");
  EXPECT_EQ(doc->root().find("b")->u(), 3u);
  json::Value copy = doc->root().copy();
  EXPECT_EQ(json::to_text(copy), R"({"a":2,"b":3})");

  std::string by_profile;
  auto collect = [&](json::Profile p) {
    // The string is shared by the three calls, so it must be emptied before another profile is
    // collected.
    by_profile.clear();
    doc->root().members(json::Ctx{p}, [&](std::string_view k, Node v, std::size_t) {
      by_profile += std::string(k) + std::to_string(v.u()) + ";";
    });
    return by_profile;
  };
  // Value sorts by key and keeps the last repeat, Args sorts but keeps both values of "b" in text
  // order, and Text leaves everything as written.
  EXPECT_EQ(collect(json::Profile::Value), "a2;b3;");
  EXPECT_EQ(collect(json::Profile::Args), "a2;b1;b3;");
  EXPECT_EQ(collect(json::Profile::Text), "b1;a2;b3;");
}

TEST(Parse, SpansAndKeyEnds) {
  std::string text = R"( {"k": [1, 22], "s": "x"} )";
  auto doc = Doc::parse(text);
  ASSERT_TRUE(doc.ok());
  Node r = doc->root();
  // Offsets are zero-based bytes and the end is exclusive. The root starts at 1, after the leading
  // space, and ends before the trailing one.
  EXPECT_EQ(r.begin(), 1u);
  EXPECT_EQ(r.end(), text.size() - 1);
  std::vector<std::size_t> key_ends;
  r.each_member([&](std::string_view, Node, std::size_t ke) { key_ends.push_back(ke); });
  ASSERT_EQ(key_ends.size(), 2u);
  // A key end lies just past the closing quote: here 5, the length of the space, the brace and "k"
  // with its quotes.
  EXPECT_EQ(text.substr(0, key_ends[0]), R"( {"k")");
  Node arr = *r.find("k");
  EXPECT_EQ(text.substr(arr.begin(), arr.end() - arr.begin()), "[1, 22]");
  EXPECT_EQ(text.substr(arr[1].begin(), arr[1].end() - arr[1].begin()), "22");
}

TEST(Parse, PackedByteArraysReadAsIntegers) {
  std::string text = "[";
  // Values run from 0 to 255 and then from 0 to 43, so both ends of the byte range occur. No
  // spaces are written, because to_text must give back the identical text.
  for (int i = 0; i < 300; ++i) text += (i ? "," : "") + std::to_string(i % 256);
  text += "]";
  auto doc = Doc::parse(text);
  ASSERT_TRUE(doc.ok());
  Node r = doc->root();
  ASSERT_EQ(r.size(), 300u);
  EXPECT_EQ(r[0].kind(), Kind::U64);
  EXPECT_EQ(r[255].u(), 255u);
  EXPECT_EQ(r[299].u(), 299u % 256);
  EXPECT_EQ(json::to_text(r), text);
  EXPECT_EQ(r.copy().size(), 300u);
  // A mixed array is not packed and keeps its kinds.
  auto mixed = Doc::parse("[[" + text.substr(1, text.size() - 2) + ",256],1]");
  ASSERT_TRUE(mixed.ok());
  // Item 300 is the appended 256, the first value that does not fit in a byte. The sibling 1 on
  // the next line shows that indexing steps over the long inner list correctly.
  EXPECT_EQ(mixed->root()[0][300].u(), 256u);
  EXPECT_EQ(mixed->root()[1].u(), 1u);
}

TEST(Parse, ParseValueCopiesWithKinds) {
  auto v = json::parse_value(R"({"u":1,"i":-1,"f":1.0,"z":-0,"s":"x","n":null,"b":[true]})");
  ASSERT_TRUE(v.ok());
  EXPECT_TRUE(v->find("u")->is_number_unsigned());
  // is_number_integer also holds for unsigned numbers, so this check alone does not prove that -1
  // was stored as signed.
  EXPECT_TRUE(v->find("i")->is_number_integer());
  EXPECT_TRUE(v->find("f")->is_number_float());
  EXPECT_TRUE(v->find("z")->is_number_float());
  EXPECT_FALSE(json::parse_value("[1,]").ok());
}

TEST(Parse, PositionSuffix) {
  EXPECT_EQ(json::position_suffix("{\n  \"version\": 1\n}", 18), " at line 3 column 1");
  EXPECT_EQ(json::position_suffix("abc\n", 4), " at line 2 column 0");
  EXPECT_EQ(json::position_suffix("a\r\nb", 4), " at line 2 column 1");
}

}  // namespace

namespace {

TEST(Parse, FloatsReadAsTheNearestDouble) {
  // The fixed seed makes a failing text reproducible.
  std::mt19937_64 rng(11);
  for (int i = 0; i < 100000; ++i) {
    // Digits, an optional fraction and an optional exponent, across the fast road's limits.
    std::string text;
    if (rng() % 2) text += "-";
    // Three times in four the integer part is below 100000, otherwise it is a full 64-bit number.
    // std::to_string writes no leading zeros, which the parser would refuse.
    std::uint64_t ip = rng() % 4 ? rng() % 100000 : rng();
    text += std::to_string(ip);
    if (rng() % 4) {
      text += ".";
      int places = 1 + static_cast<int>(rng() % 20);
      for (int k = 0; k < places; ++k) text += static_cast<char>('0' + rng() % 10);
    }
    if (rng() % 3 == 0) {
      text += (rng() % 2) ? "e" : "E-";
      // Exponents stay between -29 and 29, so the value stays far from the limits of a double and
      // the parse below must succeed.
      text += std::to_string(rng() % 30);
    }
    auto doc = Doc::parse(text);
    ASSERT_TRUE(doc.ok()) << text;
    Node r = doc->root();
    // Texts without a fraction or exponent mostly come back as integers and have nothing to
    // compare here.
    if (r.kind() != Kind::F64) continue;
    double expected = 0;
    std::from_chars(text.data(), text.data() + text.size(), expected);
    double got = r.f();
    // Comparing bytes also tells -0.0 from 0.0, which == would not.
    ASSERT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << text;
  }
}

}  // namespace

namespace {
// A key's length shares its 32-bit word with the pooled flag: a key of 2^31 + n bytes would
// read as a pooled key of n bytes. The parser refuses every string past the limit (a 2 GiB
// text is too large to build here, so the bound itself is checked).
TEST(ParseLimits, StringLengthBound) {
  // The last row is 2^32 + 7: cut to 32 bits it would pass for a length of 7, so the check has to
  // see the full std::size_t.
  struct Case {
    std::size_t n;
    bool fits;
  } cases[] = {{0, true},
               {0x7fffffffu, true},
               {0x80000000u, false},
               {0x80000000u + 5, false},
               {0xfffffffeu, false},
               {std::size_t{1} << 32 | 7, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(json::detail::string_length_fits(c.n), c.fits) << c.n;
    if (c.fits) {
      // Every length that passes round-trips through a member's key field unchanged.
      json::detail::DMember m;
      // The cast loses nothing, since a length that fits is at most 0x7fffffff and leaves the top
      // bit clear.
      m.key_len = static_cast<std::uint32_t>(c.n);
      EXPECT_FALSE(m.pooled());
      EXPECT_EQ(m.length(), c.n);
    }
  }
}
}  // namespace
