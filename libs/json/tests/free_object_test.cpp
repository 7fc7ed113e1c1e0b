#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "json/json.h"

namespace {

using json::Doc;
using json::FreeObject;
using json::Node;
using json::Value;

// Every node of a parsed text that claims to be canonical must be written back byte for byte,
// both from the Doc and from its copy as a Value.
void expect_canonical_spans_hold(Node n, const std::string& text) {
  if (n.canonical()) {
    EXPECT_EQ(json::to_text(n), n.span()) << text;
    EXPECT_EQ(json::to_text(n.copy()), n.span()) << text;
  }
  if (n.kind() == json::Kind::Array) {
    for (std::size_t i = 0; i < n.size(); ++i) expect_canonical_spans_hold(n[i], text);
  } else if (n.kind() == json::Kind::Object) {
    n.each_member([&](std::string_view, Node v, std::size_t) { expect_canonical_spans_hold(v, text); });
  }
}

struct CanonCase {
  const char* text;
  bool canonical;
};

TEST(CanonicalSpans, TheWritersOwnTextOnly) {
  const CanonCase cases[] = {
      {R"({"a":1,"b":[true,false,null],"c":{"d":"x"}})", true},
      {R"({})", true},
      {R"([])", true},
      {R"({"a":1.0,"b":-2.5,"c":0.0,"d":-0.0,"e":0.00001,"f":123456.789})", true},
      {R"({"a":1e+16,"b":1.5e-7,"c":0.30000000000000004})", true},  // the writer's own forms
      {R"({"a":-7,"b":18446744073709551615,"c":-9223372036854775808})", true},
      {R"({"a":"q\"\\\n\t\r\b\f\u001f\u0000"})", true},
      {R"({"":1,"B":2,"a":3,"a\"":4,"ab":5,"é":6})", true},
      {R"({"b":1,"a":2})", false},           // keys out of byte order
      {R"({"a":1,"a":2})", false},           // a repeated key
      {R"({"a": 1})", false},                // blanks
      {"[1,\n2]", false},
      {R"({"a":1.50})", false},              // written 1.5
      {R"({"a":10.00})", false},
      {R"({"a":1e2})", false},               // written 100.0
      {R"({"a":1E+16})", false},
      {R"({"a":-0})", false},                // written -0.0
      {R"({"a":0.000001})", false},          // written 1e-6
      {R"({"a":18446744073709551616})", false},  // beyond u64: a float
      {R"({"a":0.1234567})", true},          // seven places: the writer's shortest digits
      {R"({"a":1234567890123456.5})", true},  // seventeen digits, and still the writer's
      {R"({"a":"\/"})", false},
      {R"({"a":"\u0041"})", false},
      {R"({"a":"\u001F"})", false},          // upper-case hex
      {R"({"a":"\u0009"})", false},          // written \t
      {R"({"a":"\ud83d\ude00"})", false},
      {R"({"\u0041":1})", false},
      {R"({"a":[{"c":1,"b":2}]})", false},   // a nested object out of order
  };
  for (const auto& c : cases) {
    auto doc = Doc::parse(c.text);
    ASSERT_TRUE(doc.ok()) << c.text;
    EXPECT_EQ(doc->root().canonical(), c.canonical) << c.text;
    expect_canonical_spans_hold(doc->root(), c.text);
  }
}

// Random documents written by the layer are canonical throughout; the same with blanks or a
// reordered pair of keys is not, and never claims a span it would not write.
TEST(CanonicalSpans, RandomDocuments) {
  std::mt19937_64 rng(7);
  auto number = [&]() -> Value {
    switch (rng() % 6) {
      case 0: return Value(static_cast<std::uint64_t>(rng() % 100000));
      case 1: return Value(-static_cast<std::int64_t>(rng() % 100000) - 1);
      case 2: return Value(static_cast<double>(rng() % 2000000) / 1000.0 - 1000.0);
      case 3: return Value(std::ldexp(static_cast<double>(rng() % 1000000), -static_cast<int>(rng() % 80)));
      case 4: return Value(static_cast<double>(rng()) * 1e10);
      default: return Value(static_cast<double>(rng() % 100));
    }
  };
  std::function<Value(int)> make = [&](int depth) -> Value {
    unsigned pick = depth > 3 ? rng() % 3 : rng() % 5;
    if (pick == 0) return number();
    if (pick == 1) {
      std::string s;
      static const char* kBits[] = {"a", "b", "\"", "\\", "\n", "\x01", "\x7f", "\xc3\xa9", "/"};
      for (unsigned i = rng() % 6; i > 0; --i) s += kBits[rng() % 9];
      return Value(s);
    }
    if (pick == 2) return rng() % 2 ? Value(true) : Value(nullptr);
    if (pick == 3) {
      Value a = Value::array();
      for (unsigned i = rng() % 4; i > 0; --i) a.push_back(make(depth + 1));
      return a;
    }
    Value o = Value::object();
    for (unsigned i = rng() % 5; i > 0; --i) o[std::string(1, "abcAB\x7f"[rng() % 6]) + "k"] = make(depth + 1);
    return o;
  };
  for (int round = 0; round < 300; ++round) {
    Value v = make(0);
    std::string text = json::to_text(v);
    auto doc = Doc::parse(text);
    ASSERT_TRUE(doc.ok()) << text;
    EXPECT_TRUE(doc->root().canonical()) << text;
    expect_canonical_spans_hold(doc->root(), text);
    std::string pretty = json::to_text(v, json::Style::Pretty);
    auto spaced = Doc::parse(pretty);
    ASSERT_TRUE(spaced.ok());
    expect_canonical_spans_hold(spaced->root(), pretty);
  }
}

TEST(CanonicalSpans, HeightCountsNestedContainers) {
  auto doc = Doc::parse(R"({"a":[1,{"b":[[]]}],"c":{}})");
  ASSERT_TRUE(doc.ok());
  EXPECT_EQ(doc->root().height(), 5u);
  EXPECT_EQ(doc->root().find("c")->height(), 1u);
  EXPECT_EQ(doc->root().find("a")->operator[](0).height(), 0u);
}

// A FreeObject kept as text reads, compares, copies and changes exactly as its map.
TEST(FreeObjectText, BehavesAsItsMap) {
  const std::string text = R"({"a":1,"b":1.0,"c":{"d":[true,"x"]}})";
  auto doc = Doc::parse(text);
  ASSERT_TRUE(doc.ok() && doc->root().canonical());
  const FreeObject kept = FreeObject::from_text(doc->root().span(), doc->root().height());
  const Value::object_t map = doc->root().copy().get_ref<const Value::object_t&>();
  ASSERT_TRUE(kept.has_text());
  EXPECT_FALSE(kept.empty());
  EXPECT_EQ(kept.size(), 3u);
  EXPECT_TRUE(json::same(kept.at("b"), Value(1.0)));
  EXPECT_TRUE(json::same(kept.find("a")->second, Value(1u)));
  EXPECT_EQ(kept, FreeObject(map));
  EXPECT_TRUE(kept.has_text()) << "reading keeps the text";

  FreeObject copy = kept;
  EXPECT_TRUE(copy.has_text());
  copy["e"] = 2;
  EXPECT_FALSE(copy.has_text()) << "changing access drops the text";
  EXPECT_EQ(copy.size(), 4u);
  EXPECT_EQ(kept.size(), 3u);
  EXPECT_FALSE(copy == kept);

  FreeObject moved = std::move(copy);
  EXPECT_EQ(moved.size(), 4u);
  EXPECT_TRUE(copy.empty());
  EXPECT_TRUE(FreeObject::from_text("{}", 1).empty());

  Value as_value = kept;
  EXPECT_TRUE(json::same(as_value, Value(map)));
  FreeObject back = as_value.get<FreeObject>();
  EXPECT_EQ(back, kept);
}

// Several readers of one kept object build its map once between them.
TEST(FreeObjectText, ConcurrentReaders) {
  std::string text = "{";
  for (int i = 0; i < 200; ++i) text += (i ? ",\"k" : "\"k") + std::to_string(1000 + i) + "\":" + std::to_string(i);
  text += "}";
  FreeObject kept = FreeObject::from_text(text, 1);
  std::vector<std::thread> readers;
  std::vector<std::size_t> sizes(8);
  for (int t = 0; t < 8; ++t) readers.emplace_back([&, t] { sizes[t] = kept.map().size(); });
  for (auto& r : readers) r.join();
  for (auto n : sizes) EXPECT_EQ(n, 200u);
}

}  // namespace
