/*
 * Pins the exact bytes the json library writes: number layouts, string escapes, key order, compact
 * and pretty nesting, and what survives a parse and rewrite. Fixed cases compare against literal
 * text, while the randomized ones compare against two slow, plain reimplementations, reference_f64
 * and reference_escape, that share no code with the writer. Random generators have fixed seeds, so
 * a failing value comes back on the next run. The append functions and Writer add to the end of a
 * caller's string, so each check starts from a fresh or cleared one unless the prefix itself is
 * under test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "json/json.h"

namespace {

using json::Style;
using json::Value;
using json::Writer;

std::string f64(double x) {
  std::string s;
  json::append_f64(s, x);
  return s;
}

TEST(FloatText, Layout) {
  struct Case {
    double x;
    const char* text;
  };
  // The cases sit on both sides of each switch in layout: decimal exponents -5 to 15 are written
  // out in full, so 0.00001 and 1e15 are positional, while 1e-6 and 1e16 take an exponent. An
  // integral value keeps ".0" so that it reads back as a float. 18446744073709551615.0 rounds to
  // 2^64 as a double, hence 1.8446744073709552e+19. JSON has no text for NaN or infinity, so they
  // become null.
  for (const Case& c : {Case{2, "2.0"},
                        Case{-0.0, "-0.0"},
                        Case{0.0, "0.0"},
                        Case{0.00001, "0.00001"},
                        Case{0.000123, "0.000123"},
                        Case{1234.5, "1234.5"},
                        Case{1e15, "1000000000000000.0"},
                        Case{1e16, "1e+16"},
                        Case{1.5e-7, "1.5e-7"},
                        Case{2.5e21, "2.5e+21"},
                        Case{1e-6, "1e-6"},
                        Case{9.99999e-6, "9.99999e-6"},
                        Case{0.1, "0.1"},
                        Case{-3.25, "-3.25"},
                        Case{123456789012345.6, "123456789012345.6"},
                        Case{18446744073709551615.0, "1.8446744073709552e+19"},
                        Case{5e-324, "5e-324"},
                        Case{1.7976931348623157e308, "1.7976931348623157e+308"},
                        Case{std::nan(""), "null"},
                        Case{std::numeric_limits<double>::infinity(), "null"},
                        Case{-std::numeric_limits<double>::infinity(), "null"}}) {
    EXPECT_EQ(f64(c.x), c.text);
  }
}

TEST(FloatText, F32AndMessages) {
  std::string s;
  // The shortest digits are chosen for the 32-bit value; widened to double first, 0.1f would need
  // many more digits, as the 0.05f case below shows.
  json::append_f32(s, 0.1f);
  EXPECT_EQ(s, "0.1");
  s.clear();
  json::append_f32(s, 5.0f);
  EXPECT_EQ(s, "5.0");
  // A float stored into a Value is a double from then on.
  EXPECT_EQ(json::to_text(Value(static_cast<double>(0.05f))), "0.05000000074505806");
  // f64_text names non-finite values, whereas the same NaN inside a JSON value is written as null.
  EXPECT_EQ(json::f64_text(std::nan("")), "NaN");
  EXPECT_EQ(json::f64_text(-std::numeric_limits<double>::infinity()), "-inf");
  EXPECT_EQ(json::to_text(json::number(std::nan(""))), "null");
}

TEST(NumberTexts, NotJson) {
  // An integral value loses its fraction here, unlike in JSON text, where 30.0 would be written
  // "30.0".
  EXPECT_EQ(json::plain_number(30.0), "30");
  EXPECT_EQ(json::plain_number(29.97), "29.97");
  EXPECT_EQ(json::plain_number(0.5), "0.5");
  EXPECT_EQ(json::fixed_number(0.5, 3), "0.500");
  EXPECT_EQ(json::fixed_number(1.0 / 3.0, 6), "0.333333");
}

TEST(Strings, Escapes) {
  std::string s;
  json::append_string(s, std::string("a\"b\\c\nd\x01\xc3\xa9\x7f/\b\f\r\t\0", 17));
  EXPECT_EQ(s, std::string("\"a\\\"b\\\\c\\nd\\u0001\xc3\xa9\x7f/\\b\\f\\r\\t\\u0000\""));
  // Invalid UTF-8 passes through: the writer never fails.
  s.clear();
  json::append_string(s, "\xff");
  EXPECT_EQ(s, "\"\xff\"");
}

TEST(Writer, FreeValuesKeepKindsAndSortKeys) {
  auto v = json::parse_value(R"({"b":2.0,"a":[1,{"z":null,"y":"q"}],"c":-1,"d":1e400})");
  ASSERT_FALSE(v.ok());  // 1e400 is out of range
  v = json::parse_value(R"({"b":2.0,"a":[1,{"z":null,"y":"q"}],"c":-1,"Z":true})");
  ASSERT_TRUE(v.ok());
  // Keys sort by byte value, so "Z" (0x5A) comes before "a" (0x61), inside nested objects too. 2.0
  // stays a float and -1 an integer.
  EXPECT_EQ(json::to_text(*v), R"({"Z":true,"a":[1,{"y":"q","z":null}],"b":2.0,"c":-1})");
  // Values built in C++ from int are integers, from double floats.
  Value built = {{"n", 1}, {"f", 1.0}, {"u", 18446744073709551615ull}};
  // The largest 64-bit unsigned integer must come out digit for digit; a detour through double
  // would give 1.8446744073709552e+19.
  EXPECT_EQ(json::to_text(built), R"({"f":1.0,"n":1,"u":18446744073709551615})");
}

TEST(Writer, DocNodesWriteLastOccurrenceInByteOrder) {
  auto doc = json::Doc::parse(R"({"b":1,"a":{"y":2,"x":3},"b":4})");
  ASSERT_TRUE(doc.ok());
  // The repeated "b" appears once, with its later value 4, and the nested object is sorted as
  // well.
  EXPECT_EQ(json::to_text(doc->root()), R"({"a":{"x":3,"y":2},"b":4})");
}

TEST(Writer, DeclarationOrderAndOptionals) {
  std::string out;
  Writer w(out);
  std::optional<std::int64_t> none, some = 5;
  // A Writer keeps the order of the calls and does not sort, so the expected text follows the
  // sequence below.
  w.open_object();
  w.key("type").str("changeSpeed");
  w.key("payload").open_object();
  w.key("trackId").str("t");
  w.key("speed").f64(2);
  // With no value, both the key and its comma are left out; the callback runs only to write a
  // present value. null_if_none below keeps the key and writes null instead.
  w.omit_if_none("gone", none, [](Writer& ww, std::int64_t x) { ww.i64(x); });
  w.omit_if_none("here", some, [](Writer& ww, std::int64_t x) { ww.i64(x); });
  w.null_if_none("dir", none, [](Writer& ww, std::int64_t x) { ww.i64(x); });
  // raw inserts ready JSON text unchanged, yet it counts as an element, so the comma before it is
  // still written.
  w.key("list").open_array().u64(1).raw(R"({"x":1})").close_array();
  w.close_object();
  w.close_object();
  EXPECT_EQ(out,
            R"({"type":"changeSpeed","payload":{"trackId":"t","speed":2.0,"here":5,"dir":null,"list":[1,{"x":1}]}})");
}

TEST(Writer, PrettyFiles) {
  std::string out;
  Writer w(out, Style::Pretty);
  w.open_object();
  // An empty container stays on one line even in pretty style, as the empty "tags" array does
  // below.
  w.key("api_keys").open_object().close_object();
  w.key("local_tts_enabled").boolean(false);
  w.key("local_image_gen_enabled").boolean(true);
  w.key("default_tts_provider").str("local");
  w.key("prefer_on_device_ai").boolean(true);
  w.close_object();
  EXPECT_EQ(out,
            "{\n"
            "  \"api_keys\": {},\n"
            "  \"local_tts_enabled\": false,\n"
            "  \"local_image_gen_enabled\": true,\n"
            "  \"default_tts_provider\": \"local\",\n"
            "  \"prefer_on_device_ai\": true\n"
            "}");

  // The second Writer appends to the same string, so the first document has to be removed.
  out.clear();
  Writer m(out, Style::Pretty);
  m.open_object();
  m.key("assetId").str("a");
  m.key("displayName").str("A");
  m.key("mediaType").str("video");
  m.key("folderName").str("f");
  m.key("frames").open_array();
  m.open_object().key("file").str("x.jpg").key("time").str("0:01").key("description").str("d");
  m.close_object();
  m.close_array();
  m.key("tags").open_array().close_array();
  m.key("analyzedAt").u64(5);
  m.close_object();
  EXPECT_EQ(out,
            "{\n"
            "  \"assetId\": \"a\",\n"
            "  \"displayName\": \"A\",\n"
            "  \"mediaType\": \"video\",\n"
            "  \"folderName\": \"f\",\n"
            "  \"frames\": [\n"
            "    {\n"
            "      \"file\": \"x.jpg\",\n"
            "      \"time\": \"0:01\",\n"
            "      \"description\": \"d\"\n"
            "    }\n"
            "  ],\n"
            "  \"tags\": [],\n"
            "  \"analyzedAt\": 5\n"
            "}");
  // Free values nest the same way.
  EXPECT_EQ(json::to_text(*json::parse_value(R"({"a":[1,{"b":[]}],"c":{}})"), Style::Pretty),
            "{\n  \"a\": [\n    1,\n    {\n      \"b\": []\n    }\n  ],\n  \"c\": {}\n}");
}

TEST(Writer, KeyOrderCheck) {
  std::string out;
  Writer w(out);
  w.check_key_order(true);
  w.open_object().key("a").u64(1).key("b").u64(2);
  // With the check on, keys must strictly ascend: repeating "b" is refused as well.
  EXPECT_THROW(w.key("b"), std::logic_error);
  std::string out2;
  Writer w2(out2);
  w2.check_key_order(true);
  // A key that is a prefix of another sorts first, so canvasSize must come before canvasSizeMode.
  w2.open_object().key("canvasSize").u64(1).key("canvasSizeMode").u64(2).key("z").open_object();
  EXPECT_NO_THROW(w2.key("a"));  // each object has its own order
}

TEST(Same, KindExact) {
  // Equality here is stricter than numeric comparison: integer and float differ, and so do the two
  // zeros, although 0.0 == -0.0 in C++. Signedness of the C++ source type does not count.
  EXPECT_FALSE(json::same(Value(1), Value(1.0)));
  EXPECT_TRUE(json::same(Value(1), Value(1u)));
  EXPECT_FALSE(json::same(Value(0.0), Value(-0.0)));
  EXPECT_TRUE(json::same(*json::parse_value(R"({"a":[1,2.5]})"),
                           *json::parse_value(R"({"a":[1,2.5]})")));
  EXPECT_FALSE(json::same(*json::parse_value(R"({"a":[1,2.5]})"),
                            *json::parse_value(R"({"a":[1.0,2.5]})")));
}

TEST(RoundTrip, TextValueText) {
  const char* texts[] = {
      R"({"a":1,"b":-2,"c":3.5,"d":"x\ny","e":[true,false,null],"f":{},"g":[],"h":-0.0,"i":1e+300})",
      R"([18446744073709551615,-9223372036854775808,0.1,1e-7])",
  };
  for (const char* t : texts) {
    auto v = json::parse_value(t);
    ASSERT_TRUE(v.ok()) << t;
    std::string once = json::to_text(*v);
    auto again = json::parse_value(once);
    ASSERT_TRUE(again.ok());
    EXPECT_TRUE(json::same(*v, *again)) << once;
    // Writing must settle after one pass: the second text equals the first byte for byte.
    EXPECT_EQ(json::to_text(*again), once);
  }
}

}  // namespace

namespace {

// The layout rule applied to std::to_chars' shortest scientific digits, written independently
// of the writer's fast path for values with few decimals.
std::string reference_f64(double x) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  std::string sci(buf, r.ptr);
  bool neg = sci[0] == '-';
  if (neg) sci.erase(0, 1);
  // x must be finite, since the text of an infinity or NaN has no 'e' to split at. For 1234.5 the
  // text is "1.2345e+03", giving digits "12345" and e = 3.
  std::size_t epos = sci.find('e');
  std::string digits = sci.substr(0, epos);
  digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
  int e = std::stoi(sci.substr(epos + 1));
  std::string out = neg ? "-" : "";
  if (e >= -5 && e <= 15) {
    if (e >= 0) {
      std::string ip = digits.substr(0, std::min<std::size_t>(digits.size(), e + 1));
      // Zeros fill the places the digits do not reach: 1e15 has the single digit "1" and e = 15,
      // so fifteen zeros follow. For 1234.5 the first four digits are the integer part and "5" is
      // the fraction.
      ip.append(e + 1 - ip.size(), '0');
      std::string fp = digits.size() > static_cast<std::size_t>(e + 1) ? digits.substr(e + 1) : "0";
      return out + ip + "." + fp;
    }
    // For 0.000123, e is -4, so three zeros stand between the point and "123".
    return out + "0." + std::string(-e - 1, '0') + digits;
  }
  out += digits.substr(0, 1);
  if (digits.size() > 1) out += "." + digits.substr(1);
  // Going through an int drops the padding of to_chars, which writes at least two exponent digits:
  // "e-07" becomes "e-7".
  return out + "e" + (e < 0 ? "-" : "+") + std::to_string(e < 0 ? -e : e);
}

TEST(FloatText, FastPathAgreesWithShortestDigits) {
  std::mt19937_64 rng(42);
  // Every integer in this range is below 2^53 in magnitude, so the conversion to double is exact.
  std::uniform_int_distribution<std::int64_t> ints(-2000000000000000LL, 2000000000000000LL);
  std::uniform_int_distribution<int> places(0, 8);
  for (int i = 0; i < 200000; ++i) {
    double x;
    switch (i % 3) {
      case 0: {  // a decimal with a few places
        double p = std::pow(10.0, places(rng));
        // At most eight digits are divided by 10^0 to 10^8, for example 12345678 / 10^3 =
        // 12345.678. Small results such as 5 / 10^8 also reach the exponent form.
        x = static_cast<double>(ints(rng) % 100000000) / p;
        break;
      }
      case 1:  // any bit pattern that is finite
        // Draws again when the bits form an infinity or NaN, which reference_f64 cannot take.
        do {
          std::uint64_t bits = rng();
          std::memcpy(&x, &bits, sizeof x);
        } while (!std::isfinite(x));
        break;
      default:  // large integers near the fast path's limits
        x = static_cast<double>(ints(rng));
    }
    if (x == 0) continue;
    ASSERT_EQ(f64(x), reference_f64(x)) << std::hexfloat << x;
  }
}

}  // namespace

namespace {

std::string reference_escape(const std::string& s) {
  std::string out = "\"";
  // The bytes must be unsigned: where char is signed, 0xc3 would be negative, pass the test for c
  // < 0x20 and be escaped.
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  return out + "\"";
}

TEST(Strings, EscapesAtEveryPositionAndLength) {
  std::mt19937 rng(5);
  // The two bytes of the UTF-8 pair are drawn separately, so broken sequences occur too and must
  // be copied unchanged.
  const char alphabet[] = "abcXYZ012 \"\\\n\t\x01\x1f\x7f\xc3\xa9/";
  for (int len = 0; len < 70; ++len) {
    for (int round = 0; round < 30; ++round) {
      std::string s;
      for (int i = 0; i < len; ++i) {
        // Mostly plain bytes, so escapes land at scattered offsets within and across blocks.
        s.push_back(rng() % 8 ? 'a' + static_cast<char>(rng() % 26)
                              : alphabet[rng() % (sizeof alphabet - 1)]);
      }
      std::string out;
      json::Writer w(out);
      // The same text is written as an array element, a key and a member value, so each path
      // through the writer is held to the same escaping.
      w.open_array().str(s).open_object().key(s).str(s).close_object().close_array();
      const std::string e = reference_escape(s);
      ASSERT_EQ(out, "[" + e + ",{" + e + ":" + e + "}]") << len;
    }
  }
}

// Short texts that end exactly where their allocation ends: an address-sanitized build reports
// any read past the last byte, and the bytes that follow in memory must never reach the output.
TEST(Strings, ShortTextsAtTheEndOfTheirAllocation) {
  for (std::string_view text : {"currentSceneId", "", "a", "id", "0123456789abcde", "tab\there"}) {
    // The spare byte goes in front, so the text ends with the allocation. For the empty text, data
    // already points one past the end and no byte may be read.
    auto heap = std::make_unique<char[]>(text.size() + 1);
    char* data = heap.get() + 1;  // no terminator after the text
    std::memcpy(data, text.data(), text.size());
    std::string out;
    json::append_string(out, std::string_view(data, text.size()));
    EXPECT_EQ(out, reference_escape(std::string(text)));
  }
}

TEST(Writer, AppendsAndReportsItsText) {
  std::string out = "prefix:";
  {
    json::Writer w(out);
    w.open_object().key("a");
    // text and size cover the whole string, including what was there before the writer: 7 bytes of
    // prefix and 5 of JSON make 12.
    EXPECT_EQ(w.text(), "prefix:{\"a\":");
    EXPECT_EQ(w.size(), 12u);
    w.u64(1).close_object();
    EXPECT_EQ(out, "prefix:{\"a\":1}");  // complete values leave out exact
    w.str("x");
  }
  // A second top-level value follows the first with no separator, and the string is complete once
  // the writer is destroyed.
  EXPECT_EQ(out, "prefix:{\"a\":1}\"x\"");
}

}  // namespace
