/*
 * Checks the readers for scalars, lists, maps, fixed arrays, words, tags and union heads by the
 * exact error text they give. A text is parsed, json::read runs a reader on the root node with a
 * Ctx, and the outcome is a value or an error string. The Ctx carries two choices that change
 * results: the Profile decides how repeated keys are treated, and the Mode, Direct or Kept,
 * decides whether an index may stand for a tag and how a surplus item is worded. The last test
 * reads a value built in memory, which skips the parser and its nesting limit.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "json/json.h"

namespace {

using json::Ctx;
using json::Doc;
using json::Mode;
using json::Node;
using json::Profile;

// Reads text with a value reader in the Value profile and returns the value's text or the error.
template <class F>
std::string run(const std::string& text, F&& reader, Ctx c = Ctx{}) {
  auto doc = Doc::parse(text);
  // The prefix keeps a syntax error in a test text from passing for an error of the reader.
  if (!doc) return "parse: " + doc.error();
  auto r = json::read(doc->root(), c, [&](Node n, Ctx cc) { return reader(n, cc); });
  if (!r) return r.error();
  // The value itself is dropped, so callers compare success or the message and nothing else.
  return "ok";
}

struct ReadCase {
  // A name instead of a function, because the readers return different types and could not share
  // one table column; run_named turns it into a call.
  const char* reader;
  std::string text;
  std::string expected;  // "ok" or the error
};

std::string run_named(const ReadCase& rc) {
  std::string name = rc.reader;
  if (name == "u32") return run(rc.text, [](Node n, Ctx c) { return json::read_u32(n, c); });
  if (name == "u64") return run(rc.text, [](Node n, Ctx c) { return json::read_u64(n, c); });
  // The u64 reader with another type name: the range is the same, and the error says "expected
  // usize".
  if (name == "usize")
    return run(rc.text, [](Node n, Ctx c) { return json::read_u64(n, c, "usize"); });
  if (name == "u8") return run(rc.text, [](Node n, Ctx c) { return json::read_u8(n, c); });
  if (name == "i64") return run(rc.text, [](Node n, Ctx c) { return json::read_i64(n, c); });
  if (name == "i32") return run(rc.text, [](Node n, Ctx c) { return json::read_i32(n, c); });
  if (name == "f64") return run(rc.text, [](Node n, Ctx c) { return json::read_f64(n, c); });
  if (name == "f32") return run(rc.text, [](Node n, Ctx c) { return json::read_f32(n, c); });
  if (name == "bool") return run(rc.text, [](Node n, Ctx c) { return json::read_bool(n, c); });
  if (name == "string")
    return run(rc.text, [](Node n, Ctx c) { return json::read_string(n, c); });
  if (name == "list")
    return run(rc.text, [](Node n, Ctx c) {
      return json::read_list(n, c, [](Node i, Ctx ic) { return json::read_u32(i, ic); });
    });
  if (name == "map")
    return run(rc.text, [](Node n, Ctx c) {
      return json::read_map(n, c, [](Node i, Ctx ic) { return json::read_u32(i, ic); });
    });
  if (name == "ease")
    return run(rc.text, [](Node n, Ctx c) { return json::read_f64_array<4>(n, c); });
  // Same reader as "ease" in Kept mode, which changes the wording for surplus items.
  if (name == "ease-kept")
    return run(
        rc.text, [](Node n, Ctx c) { return json::read_f64_array<4>(n, c); },
        Ctx{Profile::Value, Mode::Kept});
  // No row expects this string, so a misspelt reader name fails its test.
  return "unknown reader";
}

class ValueReaders : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ValueReaders, Table) { EXPECT_EQ(run_named(GetParam()), GetParam().expected) << GetParam().text; }

// A number of integer kind outside the range is an "invalid value"; another kind is an "invalid
// type", even when it is a whole number such as 1.0. "-0" counts as a float because the parser
// stores it so. Reading stops at the first bad item: the list reports "x" and not the -1 after it.
// The map goes in key order, so "a" is reported though "b" comes first in the text, and a repeated
// key counts with its last value. In the array of four, a bad item is reported before the wrong
// length.
INSTANTIATE_TEST_SUITE_P(
    Table, ValueReaders,
    ::testing::Values(
        ReadCase{"u32", "4294967295", "ok"},
        ReadCase{"u32", "-1", "invalid value: integer `-1`, expected u32"},
        ReadCase{"u32", "4294967296", "invalid value: integer `4294967296`, expected u32"},
        ReadCase{"u32", "1.0", "invalid type: floating point `1.0`, expected u32"},
        ReadCase{"u32", "null", "invalid type: null, expected u32"},
        ReadCase{"u32", "-0", "invalid type: floating point `-0.0`, expected u32"},
        ReadCase{"u32", "\"1\"", "invalid type: string \"1\", expected u32"},
        ReadCase{"u64", "18446744073709551615", "ok"},
        ReadCase{"u64", "-5", "invalid value: integer `-5`, expected u64"},
        ReadCase{"usize", "-1", "invalid value: integer `-1`, expected usize"},
        ReadCase{"u8", "256", "invalid value: integer `256`, expected u8"},
        ReadCase{"i64", "-9223372036854775808", "ok"},
        ReadCase{"i64", "9223372036854775807", "ok"},
        ReadCase{"i64", "9223372036854775808",
                 "invalid value: integer `9223372036854775808`, expected i64"},
        ReadCase{"i64", "18446744073709551616",
                 "invalid type: floating point `1.8446744073709552e+19`, expected i64"},
        ReadCase{"i64", "1e3", "invalid type: floating point `1000.0`, expected i64"},
        ReadCase{"i64", "2.0", "invalid type: floating point `2.0`, expected i64"},
        ReadCase{"i64", "true", "invalid type: boolean `true`, expected i64"},
        ReadCase{"i32", "2147483648", "invalid value: integer `2147483648`, expected i32"},
        ReadCase{"i32", "-2147483649", "invalid value: integer `-2147483649`, expected i32"},
        ReadCase{"f64", "8", "ok"},
        ReadCase{"f64", "18446744073709551615", "ok"},
        ReadCase{"f64", "null", "invalid type: null, expected f64"},
        ReadCase{"f32", "[]", "invalid type: sequence, expected f32"},
        ReadCase{"bool", "0", "invalid type: integer `0`, expected a boolean"},
        ReadCase{"string", "null", "invalid type: null, expected a string"},
        ReadCase{"string", "true", "invalid type: boolean `true`, expected a string"},
        ReadCase{"string", "{}", "invalid type: map, expected a string"},
        ReadCase{"list", "5", "invalid type: integer `5`, expected a sequence"},
        ReadCase{"list", "[1,\"x\",-1]", "invalid type: string \"x\", expected u32"},
        ReadCase{"map", "[]", "invalid type: sequence, expected a map"},
        ReadCase{"map", "{\"b\":-1,\"a\":\"x\"}", "invalid type: string \"x\", expected u32"},
        ReadCase{"map", "{\"a\":\"x\",\"a\":1}", "ok"},
        ReadCase{"ease", "[1]", "invalid length 1, expected an array of length 4"},
        ReadCase{"ease", "{}", "invalid type: map, expected an array of length 4"},
        ReadCase{"ease", "[1,2,3,4,5]", "invalid length 5, expected fewer elements in array"},
        ReadCase{"ease-kept", "[1,2,3,4,5]", "invalid length 5, expected 4 elements in sequence"},
        ReadCase{"ease", "[1,\"x\",3]", "invalid type: string \"x\", expected f64"}));

TEST(Describe, Kinds) {
  // The parse result is used unchecked, so the texts passed here must be valid JSON.
  auto d = [](const std::string& text) { return json::describe(Doc::parse(text)->root()); };
  EXPECT_EQ(d("null"), "null");
  EXPECT_EQ(d("false"), "boolean `false`");
  EXPECT_EQ(d("-5"), "integer `-5`");
  // Floats are written out in plain form with a ".0" when whole, so that they cannot be mistaken
  // for integers in a message.
  EXPECT_EQ(d("1e3"), "floating point `1000.0`");
  EXPECT_EQ(d("-0.0"), "floating point `-0.0`");
  EXPECT_EQ(d("[1]"), "sequence");
  EXPECT_EQ(d("{}"), "map");
  // Quote, backslash, line feed, U+0001, e-acute, DEL, U+0085.
  EXPECT_EQ(d(R"("a\"b\\c\nd\u0001é\u007f\u0085\t\r\u0000")"),
            "string \"a\\\"b\\\\c\\nd\\u{1}é\\u{7f}\\u{85}\\t\\r\\0\"");
  // NaN has to be built in memory, since the parser accepts no spelling of it.
  EXPECT_EQ(json::describe(json::Value(std::nan(""))), "floating point `NaN`");
}

// Two words are listed as "a or b" in the error, three as "one of a, b, c"; the two arrays exist
// to cover both wordings.
const std::array<std::string_view, 2> kCanvasModes{"preset", "custom"};
const std::array<std::string_view, 3> kSides{"both", "left", "right"};

TEST(Words, Shapes) {
  // Runs read_word in the Value profile, with Direct mode and the two canvas words unless told
  // otherwise.
  auto word = [](const std::string& text, Mode m = Mode::Direct,
                 std::span<const std::string_view> words = kCanvasModes) {
    return run(
        text, [&](Node n, Ctx c) { return json::read_word(n, c, words); },
        Ctx{Profile::Value, m});
  };
  // A word may be a plain string or a map with that word as its single key and null as its value.
  EXPECT_EQ(word("\"custom\""), "ok");
  EXPECT_EQ(word("{\"custom\":null}"), "ok");
  EXPECT_EQ(word("{\"preset\":null,\"custom\":null}"),
            "invalid value: map, expected map with a single key");
  EXPECT_EQ(word("{}"), "invalid value: map, expected map with a single key");
  EXPECT_EQ(word("0"), "invalid type: integer `0`, expected string or map");
  EXPECT_EQ(word("null"), "invalid type: null, expected string or map");
  EXPECT_EQ(word("\"Preset\""), "unknown variant `Preset`, expected `preset` or `custom`");
  EXPECT_EQ(word("\"Left\"", Mode::Direct, kSides),
            "unknown variant `Left`, expected one of `both`, `left`, `right`");
  // The key is judged before its value.
  EXPECT_EQ(word("{\"Left\":1}", Mode::Direct, kSides),
            "unknown variant `Left`, expected one of `both`, `left`, `right`");
  // Direct mode takes null alone as the empty value. Kept mode also takes an empty map, but not
  // one with members.
  EXPECT_EQ(word("{\"custom\":{}}"), "invalid type: map, expected unit");
  EXPECT_EQ(word("{\"custom\":{}}", Mode::Kept), "ok");
  EXPECT_EQ(word("{\"custom\":{\"x\":1}}", Mode::Kept), "invalid type: map, expected unit");
  EXPECT_EQ(word("{\"custom\":1}", Mode::Kept), "invalid type: integer `1`, expected unit");
  // Words never take an index, in either mode.
  EXPECT_EQ(word("1", Mode::Kept), "invalid type: integer `1`, expected string or map");
  // A repeated key is one key in the Value profile, two in Args.
  EXPECT_EQ(word("{\"custom\":null,\"custom\":null}"), "ok");
  // Calls run directly because the helper above is tied to the Value profile. Args leaves both
  // occurrences in place, so the map has two keys.
  EXPECT_EQ(run(
                "{\"custom\":null,\"custom\":null}",
                [](Node n, Ctx c) { return json::read_word(n, c, kCanvasModes); },
                Ctx{Profile::Args}),
            "invalid value: map, expected map with a single key");
}

const std::array<std::string_view, 2> kBackgrounds{"color", "blur"};

// A tag is a string in both modes. In Kept mode it may also be an index into the list of names,
// here 0 or 1.
TEST(Tags, DirectAndKept) {
  auto tag = [](const std::string& text, Mode m) {
    return run(
        text, [](Node n, Ctx c) { return json::read_tag(n, c, kBackgrounds); },
        Ctx{Profile::Value, m});
  };
  EXPECT_EQ(tag("\"blur\"", Mode::Direct), "ok");
  EXPECT_EQ(tag("1", Mode::Direct), "invalid type: integer `1`, expected variant identifier");
  EXPECT_EQ(tag("1", Mode::Kept), "ok");
  // An index past the end is a bad value, while a negative number in the next check is a bad type.
  EXPECT_EQ(tag("2", Mode::Kept), "invalid value: integer `2`, expected variant index 0 <= i < 2");
  EXPECT_EQ(tag("-1", Mode::Kept), "invalid type: integer `-1`, expected variant identifier");
  EXPECT_EQ(tag("1.0", Mode::Kept), "invalid type: floating point `1.0`, expected variant identifier");
  EXPECT_EQ(tag("\"Blur\"", Mode::Kept), "unknown variant `Blur`, expected `color` or `blur`");
  // Unlike read_word, read_tag has no map form.
  EXPECT_EQ(tag("{\"blur\":null}", Mode::Direct), "invalid type: map, expected variant identifier");
}

TEST(UnionHead, FindsTagFirst) {
  // Packs the result into "kind/first item/mode": "1/0/kept" is the second name, members from item
  // 0, to be read in Kept mode.
  auto head = [](const std::string& text, Profile p = Profile::Value) -> std::string {
    auto doc = Doc::parse(text);
    auto r = json::read(doc->root(), Ctx{p}, [](Node n, Ctx c) {
      return json::read_union_head(n, c, "type", kBackgrounds,
                                     "internally tagged enum Background");
    });
    if (!r) return r.error();
    return std::to_string(r->kind) + "/" + std::to_string(r->first_item) +
           (r->kept.mode == Mode::Kept ? "/kept" : "/direct");
  };
  // The tag is found even when it comes after other members.
  EXPECT_EQ(head(R"({"color":"#fff","type":"blur"})"), "1/0/kept");
  // In the array form item 0 is the tag itself, so the members begin at item 1.
  EXPECT_EQ(head(R"(["color","#000"])"), "0/1/kept");
  EXPECT_EQ(head("{}"), "missing field `type`");
  EXPECT_EQ(head("[]"), "missing field `type`");
  EXPECT_EQ(head("5"), "invalid type: integer `5`, expected internally tagged enum Background");
  // The members are to be read as kept, but the tag still follows the mode passed in, and there an
  // index is refused.
  EXPECT_EQ(head(R"({"type":0})"), "invalid type: integer `0`, expected variant identifier");
  // In the Value profile the last "type" counts, so the bad first one is not seen; Args in the
  // next check reports the repeat instead.
  EXPECT_EQ(head(R"({"type":"x","type":"blur"})"), "1/0/kept");
  EXPECT_EQ(head(R"({"type":"blur","type":"blur"})", Profile::Args), "duplicate field `type`");
}

TEST(Depth, ValuesBuiltInMemoryAreBounded) {
  // Far deeper than any parsed text can be; the reader refuses instead of exhausting the stack.
  json::Value deep = json::Value::array();
  // Wraps the value from the inside out, and moves it so that no level copies the ones below.
  for (int i = 0; i < 2000; ++i) {
    json::Value outer = json::Value::array();
    outer.push_back(std::move(deep));
    deep = std::move(outer);
  }
  // A local struct gives the reader a name it can call itself by, which a lambda lacks.
  struct Nest {
    static int read(Node n, Ctx c) {
      auto items = json::read_list(n, c, [](Node i, Ctx ic) { return read(i, ic); });
      // Counts the levels below this one: an empty list gives 0, and a list around it gives 1.
      return items.empty() ? 0 : items[0] + 1;
    }
  };
  // The node views a value with no text behind it, so the expected error has no line and column.
  auto r = json::read(Node(deep), Ctx{}, &Nest::read);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "recursion limit exceeded");
  // Letting the nested value go would recurse as deep as it was built; unwind it by hand.
  while (!deep.empty()) {
    // The inner value is moved out before deep is overwritten, so the array being dropped holds
    // nothing nested. The loop ends at the innermost array, which was built empty.
    json::Value inner = std::move(deep.get_ref<json::Value::array_t&>()[0]);
    deep = std::move(inner);
  }
}

}  // namespace
